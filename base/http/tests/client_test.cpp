#include "base/http/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/testing/closed_port.h"
#include "base/testing/loopback_http_server.h"
#include "base/testing/loopback_listener.h"

namespace base::http {
namespace {

using namespace std::chrono_literals;
using base::testing::LoopbackHttpServer;

Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  r.total_timeout = 10s;
  return r;
}

TEST(HttpClient, PostsHeadersAndBodyAndCollectsTheAnswer) {
  LoopbackHttpServer server;
  server.on_request([](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Echo", req.get_header_value("X-Token"));
    res.set_content("got " + req.body, "text/plain");
  });
  // Large enough that the library would otherwise ask for "100-continue" and wait.
  const std::string body(4096, 'b');
  Request r = get(server.url("/in"));
  r.method = Method::Post;
  r.body = body;
  r.headers = {{"X-Token", "abc"}, {"Content-Type", "application/octet-stream"}};
  r.user_agent = "vorlane-test/1";

  auto answer = perform_once(r);
  ASSERT_TRUE(answer) << answer.error().description;
  EXPECT_EQ(answer->head.status, 201);
  EXPECT_EQ(answer->head.first("x-echo"), " abc");
  EXPECT_EQ(answer->body, "got " + body);
  auto seen = server.received();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/in");
  EXPECT_EQ(seen[0].body, body);
  EXPECT_EQ(seen[0].header("User-Agent"), "vorlane-test/1");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(seen[0].headers.count("Expect"), 0u);
}

TEST(HttpClient, RefusesHeadersThatWouldBreakTheRequestWithoutSendingIt) {
  struct Case {
    const char* what;
    Headers headers;
    std::string user_agent;
    const char* message;
  };
  const Case cases[] = {
      {"line break in a value",
       {{"Authorization", "Bearer a\r\nX-Evil: 1"}},
       "",
       "invalid value for header `Authorization`"},
      {"bare line feed", {{"Accept", "a\nb"}}, "", "invalid value for header `Accept`"},
      {"NUL in a value",
       {{"Accept", std::string("a\0b", 3)}},
       "",
       "invalid value for header `Accept`"},
      {"colon in a name", {{"X-A: b", "c"}}, "", "invalid value for header `X-A: b`"},
      {"empty name", {{"", "c"}}, "", "invalid value for header ``"},
      {"user agent", {}, "agent\r\nX: y", "invalid value for header `User-Agent`"},
  };
  LoopbackHttpServer server;
  for (const Case& c : cases) {
    Request r = get(server.url("/"));
    r.headers = c.headers;
    r.user_agent = c.user_agent;
    auto answer = perform_once(r);
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error().kind, Failure::Kind::Setup) << c.what;
    EXPECT_EQ(answer.error().description, c.message) << c.what;
  }
  EXPECT_TRUE(server.received().empty());
}

TEST(HttpClient, RefusesAnAddressWithAControlCharacterWithoutSendingIt) {
  LoopbackHttpServer server;
  // libcurl would read the address up to the NUL and ask this server.
  for (std::string tail : {std::string("\0@elsewhere.example", 19), std::string("/a\r\nb")}) {
    auto answer = perform_once(get(server.url("/") + tail));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, Failure::Kind::Setup);
    EXPECT_EQ(answer.error().description, "the URL holds a control character");
  }
  EXPECT_TRUE(server.received().empty());
}

TEST(HttpClient, StreamsTheBodyAfterTheHeadAndStopsWhenAsked) {
  const std::string content(200000, 'x');
  LoopbackHttpServer server([&](const httplib::Request&, httplib::Response& res) {
    res.set_content(content, "application/octet-stream");
  });
  std::vector<std::string> order;
  std::string streamed;
  Receiver receiver{[&](const Head& head) {
                      order.push_back("head " + std::to_string(head.status) + " " +
                                      head.first("content-length").value_or("?"));
                      return true;
                    },
                    [&](std::span<const char> chunk) {
                      if (order.back() != "chunk") order.push_back("chunk");
                      streamed.append(chunk.data(), chunk.size());
                      return true;
                    }};
  auto answer = perform_once(get(server.url("/f")), receiver);
  ASSERT_TRUE(answer) << answer.error().description;
  EXPECT_EQ(order, (std::vector<std::string>{"head 200  200000", "chunk"}));
  EXPECT_EQ(streamed, content);
  EXPECT_TRUE(answer->body.empty());

  size_t received = 0;
  Receiver stop_early{{}, [&](std::span<const char> chunk) {
                        received += chunk.size();
                        return false;
                      }};
  auto stopped = perform_once(get(server.url("/f")), stop_early);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, Failure::Kind::Stopped);
  EXPECT_EQ(stopped.error().head.status, 200);
  EXPECT_LT(received, content.size());

  Receiver refuse_head{[](const Head&) { return false; },
                       [&](std::span<const char>) {
                         ADD_FAILURE() << "a body after the head was refused";
                         return true;
                       }};
  auto refused = perform_once(get(server.url("/f")), refuse_head);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Failure::Kind::Stopped);
}

TEST(HttpClient, ACollectedBodyStopsAtItsLimit) {
  // An endless body: a collecting caller ends with a failure, not with all of memory.
  LoopbackHttpServer server([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/exact") {
      res.set_content(std::string(1000, 'e'), "text/plain");
      return;
    }
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      const std::string block(16384, 'x');
      return sink.write(block.data(), block.size());
    });
  });
  Request endless = get(server.url("/endless"));
  endless.max_body = 65536;
  auto refused = perform_once(endless);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Failure::Kind::TooLarge);
  EXPECT_EQ(refused.error().head.status, 200);
  EXPECT_EQ(refused.error().description, "the answer is longer than 65536 bytes");

  Request exact = get(server.url("/exact"));
  exact.max_body = 1000;
  auto answer = perform_once(exact);
  ASSERT_TRUE(answer) << answer.error().description;
  EXPECT_EQ(answer->body.size(), 1000u);
  exact.max_body = 999;
  EXPECT_EQ(perform_once(exact).error().kind, Failure::Kind::TooLarge);
}

TEST(HttpClient, AsksForARange) {
  LoopbackHttpServer server([](const httplib::Request&, httplib::Response& res) {
    res.set_content("0123456789", "text/plain");
  });
  Request r = get(server.url("/r"));
  r.range = "2-5";
  auto answer = perform_once(r);
  ASSERT_TRUE(answer) << answer.error().description;
  EXPECT_EQ(answer->head.status, 206);
  EXPECT_EQ(answer->body, "2345");
  EXPECT_EQ(server.received().at(0).header("Range"), "bytes=2-5");
}

// /hop/N redirects to /hop/N-1; /hop/0 answers.
void hops(httplib::Server& s) {
  s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    if (n == 0) {
      res.set_content("arrived", "text/plain");
      return;
    }
    res.set_redirect("/hop/" + std::to_string(n - 1), 302);
  });
}

TEST(HttpClient, RedirectsAreAnswersUnlessTheCallFollowsThem) {
  LoopbackHttpServer server(hops, std::nullopt);
  struct Case {
    Method method;
    long max_redirects;
    int hops;
    long status;  // 0: the call fails
    const char* body;
  };
  const Case cases[] = {
      {Method::Head, 0, 1, 302, ""},  // a probe sees the redirect itself
      {Method::Get, 0, 1, 302, ""},   // and so does a call that follows none
      {Method::Get, 3, 3, 200, "arrived"},
      {Method::Get, 3, 4, 0, ""},  // one too many
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "max " << c.max_redirects << ", hops " << c.hops);
    Request r = get(server.url("/hop/" + std::to_string(c.hops)));
    r.method = c.method;
    r.max_redirects = c.max_redirects;
    std::vector<long> heads;
    Receiver receiver;
    receiver.on_head = [&](const Head& head) {
      heads.push_back(head.status);
      return true;
    };
    auto answer = perform_once(r, receiver);
    if (c.status == 0) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().head.status,
                0);  // the last thing seen was a redirect being followed
      EXPECT_TRUE(heads.empty());
      continue;
    }
    ASSERT_TRUE(answer) << answer.error().description;
    EXPECT_EQ(answer->head.status, c.status);
    EXPECT_EQ(answer->body, c.body);
    EXPECT_EQ(heads, std::vector<long>{c.status});
    if (c.status == 302) {
      EXPECT_EQ(answer->head.first("location"), " /hop/" + std::to_string(c.hops - 1));
    } else {
      EXPECT_FALSE(answer->head.first("location"));  // the redirects' headers are gone
    }
  }
}

TEST(HttpClient, HttpsOnlyRefusesAPlainAddress) {
  LoopbackHttpServer server;
  Request r = get(server.url("/"));
  r.https_only = true;
  auto answer = perform_once(r);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, Failure::Kind::Other);
  EXPECT_EQ(answer.error().head.status, 0);
  EXPECT_TRUE(server.received().empty());
}

TEST(HttpClient, ReportsTransportFailuresByKind) {
  LoopbackHttpServer stalled;
  stalled.on_request([&](const httplib::Request&, httplib::Response& res) {
    stalled.wait_for_release();
    res.set_content("late", "text/plain");
  });
  Request slow = get(stalled.url("/"));
  slow.total_timeout = 200ms;
  auto timed_out = perform_once(slow);
  stalled.release();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, Failure::Kind::TimedOut);
  EXPECT_FALSE(timed_out.error().description.empty());

  auto refused =
      perform_once(get("http://127.0.0.1:" + std::to_string(base::testing::closed_port()) + "/"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Failure::Kind::Unreachable);
  EXPECT_EQ(refused.error().head.status, 0);
}

TEST(HttpClient, ABodyCutShortIsReportedWithTheStatusThatArrived) {
  base::testing::LoopbackListener listener;
  ASSERT_TRUE(listener.listening());
  std::thread serve([&] {
    int fd = listener.accept(10s);
    if (fd < 0) return;
    base::testing::read_request_head(fd, 10s);
    base::testing::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
    ::close(fd);
  });
  std::string streamed;
  auto answer =
      perform_once(get(listener.base() + "/"), {{}, [&](std::span<const char> chunk) {
                                                  streamed.append(chunk.data(), chunk.size());
                                                  return true;
                                                }});
  serve.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, Failure::Kind::Cut);
  EXPECT_EQ(answer.error().head.status, 200);
  EXPECT_EQ(streamed, "only this");
}

TEST(HttpClient, AConnectionIsKeptForTheNextRequest) {
  LoopbackHttpServer server;
  server.respond(200, "{}");
  auto connection = Connection::open();
  ASSERT_TRUE(connection) << connection.error();
  for (int i = 0; i < 2; ++i) {
    Request r = get(server.url("/again"));
    r.method = i == 0 ? Method::Post : Method::Get;
    auto answer = connection->perform(r);
    ASSERT_TRUE(answer) << answer.error().description;
    EXPECT_EQ(answer->body, "{}");
  }
  auto seen = server.received();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
  EXPECT_EQ(seen[1].method, "GET");  // nothing of the first request's settings stays
  EXPECT_TRUE(seen[1].body.empty());
}

}  // namespace
}  // namespace base::http
