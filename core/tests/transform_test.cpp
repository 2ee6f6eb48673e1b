#include "core/transform.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/testing/closed_port.h"
#include "base/testing/loopback_http_server.h"
#include "base/url_host.h"
#include "core/config/config.h"
#include "core/tests/test_support.h"

namespace {

using namespace vorlane::transform;
using base::testing::LoopbackHttpServer;
using vorlane::testing::LogCapture;

class TransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short time-outs keep the time-out cases quick; the defaults are 8 s and 40 s.
    vorlane::http::ClientOptions quick{std::chrono::milliseconds(500),
                                       std::chrono::milliseconds(400), std::chrono::seconds(90), 2};
    vorlane::transform::set_client_options_for_testing(quick);
  }
  void TearDown() override {
    vorlane::http::fail_builds_for_testing(false);
    vorlane::transform::set_client_options_for_testing(std::nullopt);
  }

  std::expected<std::string, TransformError> call(std::string_view base,
                                                  std::string_view text = "olá mundo",
                                                  std::vector<std::string> terms = {}) {
    return transform_text(text, base, "formal", terms, " tok-123 ", std::nullopt);
  }

  LogCapture logs_;
  // Declared last so that it stops after TearDown has closed the pooled connections.
  LoopbackHttpServer server;
};

TEST_F(TransformTest, MissingAddressOrTokenFailsWithoutARequest) {
  auto no_base = transform_text("x", "  \t", "formal", {}, "tok", std::nullopt);
  ASSERT_FALSE(no_base);
  EXPECT_EQ(no_base.error().kind(), TransformError::Failed);
  EXPECT_EQ(no_base.error().message(), "Nenhum endpoint de API configurado.");
  EXPECT_EQ(no_base.error().user_message(),
            "Ajuste com IA falhou: Nenhum endpoint de API configurado.");

  auto no_token = transform_text("x", "http://127.0.0.1:1", "formal", {}, "  ", std::nullopt);
  ASSERT_FALSE(no_token);
  EXPECT_EQ(no_token.error().kind(), TransformError::NotConnected);
  EXPECT_EQ(no_token.error().message(), "API token missing");
  EXPECT_EQ(no_token.error().user_message(), "Conta não conectada para estilos com IA.");
  EXPECT_TRUE(logs_.lines().empty());
}

TEST_F(TransformTest, SendsSortedBodyWithBearerTokenAndReturnsTrimmedText) {
  server.respond(200, R"({"text":"  Olá,   mundo.  ","model":"x"})");
  vorlane::telemetry::TransformPayload payload{"1.2.3", 1063, true, "macos", 2};
  auto r = transform_text("olá mundo", server.base() + "//", "translate_de", {"Quon"}, " tok-123 ",
                          payload);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "Olá,   mundo.");

  auto got = server.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "/transform");
  EXPECT_EQ(got[0].header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(got[0].header("Content-Type"), "application/json");
  EXPECT_EQ(got[0].header("Accept"), "application/json");
  EXPECT_EQ(got[0].body,
            R"({"dictionaryTerms":["Quon"],"promptMode":"translate_de","telemetry":{"appVersion":)"
            R"("1.2.3","durationMs":1063,"ok":true,"os":"macos","words":2},"text":"olá mundo"})");
  EXPECT_EQ(logs_.lines(), (std::vector<std::string>{
                               "[transform] attempt: endpoint=" + server.base() +
                                   "/transform prompt_mode=translate_de chars=9 has_token=true\n",
                               "[transform] ok: chars=13\n"}));
}

TEST_F(TransformTest, EmptyTermsAndNoPayloadLeaveTheirMembersOut) {
  server.respond(200, "{\"text\":\"ok\"}\n  ");
  ASSERT_TRUE(call(server.base() + "/", "a \"b\""));
  EXPECT_EQ(server.received().at(0).body, R"({"promptMode":"formal","text":"a \"b\""})");
  EXPECT_EQ(server.received().at(0).path, "/transform");
}

TEST_F(TransformTest, UnsuccessfulStatusesCarryAShortenedBody) {
  const std::string exact(300, 'e');
  const std::string longer = std::string(299, 'l') + "ção";
  struct Case {
    int status;
    std::string body;
    TransformError::Kind kind;
    std::string message;
  } cases[] = {
      {401, "token revoked", TransformError::NotConnected, "token revoked"},
      {404, "no route", TransformError::Failed, "HTTP 404: no route"},
      {500, exact, TransformError::Failed, "HTTP 500: " + exact},
      {503, longer, TransformError::Failed,
       "HTTP 503: " + std::string(299, 'l') + "ç...<truncated>"},
      {502, "bad \xFF byte", TransformError::Failed, "HTTP 502: bad \uFFFD byte"},
      {300, "", TransformError::Failed, "HTTP 300: "},
  };
  for (const auto& c : cases) {
    server.respond(c.status, c.body, "text/plain");
    logs_.clear();
    auto r = call(server.base());
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error().kind(), c.kind) << c.status;
    EXPECT_EQ(r.error().message(), c.message) << c.status;
    const std::string prefix = fmt::format("HTTP {}: ", c.status);
    const std::string snippet =
        c.kind == TransformError::NotConnected ? c.message : c.message.substr(prefix.size());
    ASSERT_EQ(logs_.lines().size(), 2u);
    EXPECT_EQ(logs_.lines()[1],
              fmt::format("[transform] failed: status={} body={}\n", c.status, snippet));
  }
  EXPECT_EQ(call(server.base()).error().user_message(), "Ajuste com IA falhou: HTTP 300: ");
}

TEST_F(TransformTest, SuccessfulStatusWithAnUnusableBodyFails) {
  struct Case {
    std::string body;
    std::string message_start;
  } cases[] = {
      {"<html><body>Gateway</body></html>", "JSON inválido: "},
      {"[\"text\"]", "JSON inválido: "},
      {"{\"result\":\"x\"}", "JSON inválido: "},
      {"{\"text\":5}", "JSON inválido: "},
      {"{\"text\":\"a\"} trailing", "JSON inválido: "},
      {"", "JSON inválido: "},
      {"{\"text\":\" \\n\\t \"}", "resposta vazia do servidor"},
  };
  for (const auto& c : cases) {
    server.respond(200, c.body, "text/html");
    logs_.clear();
    auto r = call(server.base());
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().kind(), TransformError::Failed);
    EXPECT_TRUE(r.error().message().starts_with(c.message_start)) << r.error().message();
    ASSERT_EQ(logs_.lines().size(), 2u) << c.body;
    if (c.message_start == "resposta vazia do servidor") {
      EXPECT_EQ(logs_.lines()[1], "[transform] empty text\n");
    } else {
      EXPECT_TRUE(logs_.lines()[1].starts_with("[transform] invalid_json error=")) << c.body;
    }
  }
}

TEST_F(TransformTest, AcceptsAnyTwoHundredStatus) {
  server.respond(201, R"({"text":"criado"})");
  EXPECT_EQ(call(server.base()).value_or("failed"), "criado");
}

TEST_F(TransformTest, RefusedConnectionIsANetworkError) {
  auto r = call("http://127.0.0.1:" + std::to_string(base::testing::closed_port()));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("rede: ")) << r.error().message();
  EXPECT_TRUE(logs_.lines().back().starts_with("[transform] network error="))
      << logs_.lines().back();
}

TEST_F(TransformTest, TimeOutBeforeTheStatusIsANetworkError) {
  server.on_request([&](const httplib::Request&, httplib::Response& res) {
    server.wait_for_release();
    res.set_content(R"({"text":"late"})", "application/json");
  });
  auto start = std::chrono::steady_clock::now();
  auto r = call(server.base());
  auto took = std::chrono::steady_clock::now() - start;
  server.release();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("rede: ")) << r.error().message();
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST_F(TransformTest, TimeOutWhileReadingTheBodyIsAReadError) {
  server.on_request([&](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_chunked_content_provider("application/json",
                                     [&](size_t offset, httplib::DataSink& sink) {
                                       if (offset == 0) {
                                         sink.write("{\"text\":", 8);
                                         return true;
                                       }
                                       server.wait_for_release();
                                       sink.done();
                                       return true;
                                     });
  });
  auto r = call(server.base());
  server.release();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("resposta: ")) << r.error().message();
  EXPECT_TRUE(logs_.contains("[transform] read_body error="));
}

TEST_F(TransformTest, TokenWithALineBreakIsNotSent) {
  server.respond(200, R"({"text":"ok"})");
  using namespace std::string_view_literals;
  for (std::string_view token :
       {"tok\r\nX-Injected: 1"sv, "tok\nX-Injected: 1"sv, "tok\rx"sv, "tok\0x"sv}) {
    auto r = transform_text("x", server.base(), "formal", {}, token, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "rede: invalid value for header `authorization`");
  }
  EXPECT_TRUE(server.received().empty());
}

TEST_F(TransformTest, ClientThatCannotBeBuiltFailsTheRequestInsteadOfStopping) {
  vorlane::transform::set_client_options_for_testing(std::nullopt);  // drop the built client
  vorlane::http::fail_builds_for_testing(true);
  auto r = call("http://127.0.0.1:1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "rede: Failed to build transform HTTP client");
  EXPECT_TRUE(logs_.contains("[transform] network error=Failed to build transform HTTP client"));
}

TEST_F(TransformTest, ReusesTheConnectionBetweenRequests) {
  server.respond(200, R"({"text":"ok"})");
  ASSERT_TRUE(call(server.base()));
  ASSERT_TRUE(call(server.base()));
  auto got = server.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].remote_port, got[1].remote_port);
}

}  // namespace

namespace {

TEST(ClientDefaults, StyleAndUploadClientsKeepTheirTimeOuts) {
  using namespace std::chrono_literals;
  auto style = vorlane::transform::default_client_options();
  EXPECT_EQ(style.connect_timeout, 8s);
  EXPECT_EQ(style.total_timeout, 40s);
  EXPECT_EQ(style.idle_keep, 90s);
  EXPECT_EQ(style.max_idle, 2u);
  auto upload = vorlane::telemetry::default_client_options();
  EXPECT_EQ(upload.connect_timeout, 6s);
  EXPECT_EQ(upload.total_timeout, 12s);
}

// The old host rule cut the authority at "/" only; libcurl ends it at "?" as well, so the
// request below goes to 127.0.0.2 although "127.0.0.1" follows the "@".
TEST(EndpointHost, AgreesWithWhereTheClientConnects) {
  base::testing::LoopbackHttpServer server;  // listens on 127.0.0.1 only
  server.respond(200, R"({"text":"reached"})");
  const std::string port = std::to_string(server.port());
  const std::string url = "http://127.0.0.2:" + port + "?@127.0.0.1:" + port;
  EXPECT_EQ(base::url_host(url), "127.0.0.2");
  EXPECT_FALSE(vorlane::config::validate_transcription_endpoint(url));

  auto client = vorlane::http::Client::build(
      {std::chrono::milliseconds(500), std::chrono::milliseconds(500), std::chrono::seconds(0), 1});
  ASSERT_TRUE(client);
  auto answer = (*client)->post(url + "/transform", {}, "{}");
  EXPECT_FALSE(answer && answer->status == 200) << "the request must not reach 127.0.0.1";
  EXPECT_TRUE(server.received().empty());

  auto direct = (*client)->post(server.base() + "/transform", {}, "{}");
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->status, 200);
}

}  // namespace
