// The account client against a loopback server, and the cache's fallback and gate answers.
#include "apps/desktop/backend/live/account.h"

#include <gtest/gtest.h>

#include <atomic>

#include "apps/desktop/backend/tests/test_support.h"
#include "base/testing/loopback_http_server.h"

namespace vorlane::live {
namespace {

using base::testing::LoopbackHttpServer;
using namespace std::chrono_literals;

LoopbackHttpServer::Handler reply(int status, std::string body,
                                  std::string type = "application/json") {
  return [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, type);
  };
}

struct Case {
  const char* name;
  int status;
  std::string body;
  std::expected<AccountStatus, std::string> expected;
};

TEST(HttpAccountApi, AnswersTable) {
  const AccountStatus signed_out = AccountStatus::not_connected();
  const Case cases[] = {
      {"user with both texts", 200, R"({"user":{"email":"ana@example.com","name":"Ana"}})",
       AccountStatus{"ana@example.com", "Ana", true}},
      {"empty object", 200, "{}", AccountStatus{std::nullopt, std::nullopt, true}},
      {"numbers instead of texts", 200, R"({"user":{"email":1,"name":2}})",
       AccountStatus{std::nullopt, std::nullopt, true}},
      {"user not an object", 200, R"({"user":"ana"})",
       AccountStatus{std::nullopt, std::nullopt, true}},
      {"array body", 201, "[1]", AccountStatus{std::nullopt, std::nullopt, true}},
      {"refused token with JSON", 401, R"({"error":"bad token"})", signed_out},
      {"refused token with HTML", 401, "<html>no</html>", signed_out},
      {"server error with text", 500, R"({"error":"db down"})", std::unexpected("db down")},
      {"server error with HTML", 500, "<html>oops</html>",
       std::unexpected("Falha ao carregar conta")},
      {"server error with a number", 502, R"({"error":7})",
       std::unexpected("Falha ao carregar conta")},
      {"empty error text", 403, R"({"error":""})", std::unexpected("")},
      {"redirect", 302, "", std::unexpected("Falha ao carregar conta")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server(reply(c.status, c.body));
    EXPECT_EQ(HttpAccountApi(server.base()).me("tok"), c.expected);
  }
}

TEST(HttpAccountApi, UnreadableSuccessBodyIsAnInvalidAnswer) {
  for (const char* body : {"", "<html>", R"({"user":)"}) {
    SCOPED_TRACE(body);
    LoopbackHttpServer server(reply(200, body, "text/html"));
    auto got = HttpAccountApi(server.base()).me("tok");
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("Resposta inválida da conta: Failed to read JSON: "))
        << got.error();
  }
}

TEST(HttpAccountApi, SendsBearerTokenToOneAuthMeWhateverTheTrailingSlashes) {
  for (const char* suffix : {"", "/", "///"}) {
    LoopbackHttpServer server(reply(200, "{}"));
    ASSERT_TRUE(HttpAccountApi(server.base() + suffix).me(" raw token"));
    auto seen = server.received();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/auth/me");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer  raw token");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
  }
}

TEST(HttpAccountApi, RedirectIsNotFollowedSoTheTokenStaysWithTheService) {
  LoopbackHttpServer server([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/auth/me") {
      res.status = 302;
      res.set_header("Location", "/elsewhere");
    } else {
      res.set_content(R"({"user":{"email":"x@y.z"}})", "application/json");
    }
  });
  EXPECT_EQ(HttpAccountApi(server.base()).me("tok"), std::unexpected("Falha ao carregar conta"));
  auto seen = server.received();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/auth/me");
}

TEST(HttpAccountApi, ATokenWithALineBreakIsRefusedBeforeAnythingIsSent) {
  LoopbackHttpServer server(reply(200, "{}"));
  EXPECT_EQ(HttpAccountApi(server.base()).me("tok\r\nX-Injected: 1"),
            std::unexpected(std::string(
                "Não foi possível verificar a conta: invalid value for header `Authorization`")));
  EXPECT_TRUE(server.received().empty());
}

TEST(HttpAccountApi, UnreachableServiceIsATransportFailure) {
  std::string base;
  {
    LoopbackHttpServer gone(reply(200, "{}"));
    base = gone.base();
  }  // the port is closed now
  auto got = HttpAccountApi(base).me("tok");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("Não foi possível verificar a conta: ")) << got.error();
}

TEST(HttpAccountApi, StalledServiceTimesOut) {
  LoopbackHttpServer* self = nullptr;
  LoopbackHttpServer server([&](const httplib::Request&, httplib::Response& res) {
    self->wait_for_release();
    res.set_content("{}", "application/json");
  });
  self = &server;
  HttpAccountApi api(server.base(), {.connect = 3000ms, .total = 200ms});
  auto got = api.me("tok");
  server.release();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("Não foi possível verificar a conta: ")) << got.error();
  EXPECT_NE(got.error().find("imed out"), std::string::npos) << got.error();
}

// An account API whose answers the test scripts; counts the calls.
class ScriptedApi final : public AccountApi {
 public:
  std::expected<AccountStatus, std::string> me(std::string_view token) const override {
    ++calls;
    last_token = std::string(token);
    return answer;
  }
  mutable std::atomic<int> calls{0};
  mutable std::string last_token;
  std::expected<AccountStatus, std::string> answer = AccountStatus{"a@b.c", "A", true};
};

class Cache : public ::testing::Test {
 protected:
  Cache() {
    auto owned = std::make_shared<ScriptedApi>();
    api_ = owned.get();
    cache_ = std::make_unique<AccountCache>(std::make_unique<SharedApi>(owned));
  }
  void fail() { api_->answer = std::unexpected("Não foi possível verificar a conta: down"); }

  ScriptedApi* api_;
  std::unique_ptr<AccountCache> cache_;
};

TEST_F(Cache, BlankTokenIsSignedOutWithoutRequestAndClearsMemory) {
  cache_->remember("tok", true);
  EXPECT_EQ(cache_->status(" \t "), AccountStatus::not_connected());
  EXPECT_EQ(cache_->memory(), std::nullopt);
  cache_->remember("tok", true);
  EXPECT_FALSE(cache_->is_connected("  ", false));
  EXPECT_EQ(cache_->memory(), std::nullopt);
  EXPECT_EQ(api_->calls, 0);
}

TEST_F(Cache, StatusTrimsRemembersAndFallsBackForTheSameToken) {
  EXPECT_EQ(cache_->status("  tok "), (AccountStatus{"a@b.c", "A", true}));
  EXPECT_EQ(api_->last_token, "tok");
  EXPECT_EQ(cache_->memory(), std::make_pair(std::string("tok"), true));
  fail();
  EXPECT_EQ(cache_->status("tok"), (AccountStatus{std::nullopt, std::nullopt, true}));
  EXPECT_TRUE(cache_->is_connected("tok", true));
  // Another token: nothing remembered for it.
  EXPECT_EQ(cache_->status("other").error(), "Não foi possível verificar a conta: down");
  EXPECT_FALSE(cache_->is_connected("other", true));
  EXPECT_EQ(cache_->memory(), std::make_pair(std::string("tok"), true));
}

TEST_F(Cache, RefusedTokenIsRememberedAsSignedOut) {
  api_->answer = AccountStatus::not_connected();
  EXPECT_EQ(cache_->status("tok"), AccountStatus::not_connected());
  fail();
  EXPECT_EQ(cache_->status("tok"), AccountStatus::not_connected());
  EXPECT_FALSE(cache_->is_connected("tok", false));
}

TEST_F(Cache, GateAnswersFromMemoryUnlessRefreshIsAsked) {
  EXPECT_TRUE(cache_->is_connected("tok", false));
  EXPECT_EQ(api_->calls, 1);
  EXPECT_TRUE(cache_->is_connected("tok", false));
  EXPECT_EQ(api_->calls, 1);
  api_->answer = AccountStatus::not_connected();
  EXPECT_FALSE(cache_->is_connected("tok", true));
  EXPECT_EQ(api_->calls, 2);
}

TEST(AccountCacheOverHttp, ServerGoneAfterConnectedCheck) {
  auto server = std::make_unique<LoopbackHttpServer>(reply(200, R"({"user":{"email":"e@x.y"}})"));
  AccountCache cache(std::make_unique<HttpAccountApi>(server->base()));
  EXPECT_EQ(cache.status("tok"), (AccountStatus{"e@x.y", std::nullopt, true}));
  server.reset();
  EXPECT_EQ(cache.status("tok"), (AccountStatus{std::nullopt, std::nullopt, true}));
  EXPECT_TRUE(cache.is_connected("tok", true));
}

TEST(AccountCacheOverHttp, InvalidBodyFallsBackToTheRememberedOutcome) {
  std::atomic<bool> broken{false};
  LoopbackHttpServer server([&](const httplib::Request&, httplib::Response& res) {
    res.set_content(broken ? "not json" : "{}", "application/json");
  });
  AccountCache cache(std::make_unique<HttpAccountApi>(server.base()));
  ASSERT_TRUE(cache.status("tok"));
  broken = true;
  EXPECT_EQ(cache.status("tok"), (AccountStatus{std::nullopt, std::nullopt, true}));
  auto other = cache.status("other");
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().starts_with("Resposta inválida da conta: "));
}

}  // namespace
}  // namespace vorlane::live
