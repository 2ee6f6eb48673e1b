// Updater::check against loopback HTTPS servers with a self-signed certificate.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "apps/desktop/updater/tests/support.h"
#include "apps/desktop/updater/updater.h"
#include "base/testing/closed_port.h"

namespace vorlane::updater {
namespace {

using testing::LoopbackServer;

const std::string kNewer = R"({"version": "0.4.0", "notes": "n", "platforms": {
    "darwin-aarch64": {"url": "https://h/Vorlane.tar.gz", "signature": "c2ln"}}})";
const std::string kNoPlatform = R"({"version": "0.4.0", "platforms": {}})";

Settings settings_for(std::vector<std::string> urls) {
  Settings s;
  s.manifest_urls = std::move(urls);
  s.ca_file = testing::test_certificate().cert.string();
  s.connect_timeout = std::chrono::seconds(5);
  s.read_timeout = std::chrono::seconds(5);
  return s;
}

// Serves fixed answers and counts the requests of each path.
class ManifestServer {
 public:
  explicit ManifestServer(bool tls = true)
      : server_(
            [this](httplib::Server& s) {
              s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex_);
                ++hits_[req.path];
                last_headers_ = req.headers;
                auto it = routes_.find(req.path);
                if (it == routes_.end()) {
                  res.status = 404;
                  return;
                }
                res.status = it->second.first;
                res.set_content(it->second.second, "application/json");
              });
            },
            tls) {}

  void answer(const std::string& path, int status, const std::string& body) {
    std::lock_guard lock(mutex_);
    routes_[path] = {status, body};
  }
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }
  std::string header(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = last_headers_.find(name);
    return it == last_headers_.end() ? "" : it->second;
  }
  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> routes_;
  std::map<std::string, int> hits_;
  httplib::Headers last_headers_;
  LoopbackServer server_;
};

// A port on which nothing listens.
std::string unreachable_url() {
  return "https://127.0.0.1:" + std::to_string(base::testing::closed_port()) + "/latest.json";
}

TEST(Check, OffersTheUpdateOfTheFirstManifestRead) {
  ManifestServer server;
  server.answer("/latest.json", 200, kNewer);
  Updater updater(settings_for({server.url("/latest.json")}));
  auto result = updater.check();
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->version, "0.4.0");
  EXPECT_EQ((*result)->url, "https://h/Vorlane.tar.gz");
  EXPECT_EQ(server.header("Cache-Control"), "no-cache");
  EXPECT_EQ(server.header("User-Agent"), "vorlane-updater/0.3.5");
}

TEST(Check, ReportsNothingForTheCurrentVersion) {
  ManifestServer server;
  server.answer("/latest.json", 200, R"({"version": "0.3.5"})");
  auto result = Updater(settings_for({server.url("/latest.json")})).check();
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_FALSE(*result);
}

TEST(Check, MovesOnPastFailingAddressesToTheNextOne) {
  ManifestServer server;
  server.answer("/updates/latest.json", 200, kNewer);
  server.answer("/broken.json", 200, "{not json");
  server.answer("/error.json", 500, "");
  const std::vector<std::string> first_addresses[] = {
      {unreachable_url()},
      {"http://127.0.0.1:1/latest.json"},
      {"HTTPS://127.0.0.1:1/latest.json"},
      {server.url("/broken.json")},
      {server.url("/error.json"), server.url("/missing.json")},
  };
  for (const auto& first : first_addresses) {
    std::vector<std::string> urls = first;
    urls.push_back(server.url("/updates/latest.json"));
    auto result = Updater(settings_for(urls)).check();
    ASSERT_TRUE(result) << first[0] << ": " << result.error().message();
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->version, "0.4.0");
  }
}

TEST(Check, AManifestThatWasReadEndsTheSearchEvenWhenItFails) {
  ManifestServer server;
  server.answer("/latest.json", 200, kNoPlatform);
  server.answer("/updates/latest.json", 200, kNewer);
  auto result =
      Updater(settings_for({server.url("/latest.json"), server.url("/updates/latest.json")}))
          .check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Error::Kind::BadResponse);
  EXPECT_EQ(result.error().detail(), "não há build para 'darwin-aarch64' na versão 0.4.0");
  EXPECT_EQ(server.hits("/updates/latest.json"), 0);
}

TEST(Check, WhenEveryAddressFailsTheLastFailureIsReturned) {
  ManifestServer server;
  server.answer("/latest.json", 500, "");
  struct Case {
    std::vector<std::string> urls;
    Error::Kind kind;
    std::string shown;
  };
  const Case cases[] = {
      {{server.url("/latest.json"), server.url("/missing.json")},
       Error::Kind::Network,
       "Não foi possível falar com o servidor de atualizações: o servidor respondeu 404."},
      {{server.url("/missing.json"), "http://127.0.0.1/latest.json"},
       Error::Kind::NotHttps,
       "Endereço de atualização sem HTTPS recusado."},
      {{},
       Error::Kind::Network,
       "Não foi possível falar com o servidor de atualizações: nenhum endereço de atualização "
       "configurado."},
  };
  for (const Case& c : cases) {
    auto result = Updater(settings_for(c.urls)).check();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), c.kind);
    EXPECT_EQ(result.error().message(), c.shown);
  }
}

TEST(Check, UnreachableServerGivesTheClientsDescription) {
  auto result = Updater(settings_for({unreachable_url()})).check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Error::Kind::Network);
  EXPECT_FALSE(result.error().detail().empty());
}

TEST(Check, ReadsOnlyTheFirstMebibyteOfTheManifest) {
  ManifestServer server;
  // Valid within the first 1,048,576 bytes; trailing garbage beyond them.
  std::string body = kNewer;
  body += std::string(1'048'576 - body.size(), ' ');
  body += "garbage";
  server.answer("/latest.json", 200, body);
  auto result = Updater(settings_for({server.url("/latest.json")})).check();
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(*result);
}

TEST(Check, RefusesACertificateItDoesNotTrust) {
  ManifestServer server;
  server.answer("/latest.json", 200, kNewer);
  Settings s = settings_for({server.url("/latest.json")});
  s.ca_file = "/dev/null";
  auto result = Updater(s).check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Error::Kind::Network);
}

TEST(Check, PlainHttpOnlyWhenHttpsIsNotRequired) {
  ManifestServer server(false);
  server.answer("/latest.json", 200, kNewer);
  Settings s = settings_for({server.url("/latest.json")});
  auto refused = Updater(s).check();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::NotHttps);
  EXPECT_EQ(server.hits("/latest.json"), 0);

  s.require_https = false;
  auto result = Updater(s).check();
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(*result);
}

TEST(Check, DoesNotFollowARedirectFromHttpsToPlainHttp) {
  ManifestServer plain(false);
  plain.answer("/latest.json", 200, kNewer);
  LoopbackServer redirecting([&](httplib::Server& s) {
    s.Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(plain.url("/latest.json"));
    });
  });
  auto result = Updater(settings_for({redirecting.url("/latest.json")})).check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Error::Kind::Network);
  EXPECT_EQ(plain.hits("/latest.json"), 0);
}

TEST(Check, FollowsARedirectToAnotherHttpsAddress) {
  ManifestServer target;
  target.answer("/latest.json", 200, kNewer);
  LoopbackServer redirecting([&](httplib::Server& s) {
    s.Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(target.url("/latest.json"));
    });
  });
  auto result = Updater(settings_for({redirecting.url("/latest.json")})).check();
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(*result);
}

}  // namespace
}  // namespace vorlane::updater

namespace vorlane::updater {
namespace {

TEST(Check, OneUpdaterServesSeveralThreadsAtOnce) {
  ManifestServer server;
  server.answer("/latest.json", 200, kNewer);
  const Updater updater(settings_for({server.url("/latest.json")}));
  std::atomic<int> offered = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 3; ++j) {
        auto result = updater.check();
        if (result && *result) ++offered;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(offered, 12);
  EXPECT_EQ(server.hits("/latest.json"), 12);
}

}  // namespace
}  // namespace vorlane::updater
