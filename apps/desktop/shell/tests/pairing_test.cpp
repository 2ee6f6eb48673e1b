// Account pairing: the wire protocol against a loopback account service, the worker loop on a
// stepped clock, and the headless mock.
#include "apps/desktop/shell/pairing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>

#include "apps/desktop/backend/live/url.h"
#include "apps/desktop/backend/mock.h"
#include "apps/desktop/backend/tests/test_support.h"
#include "apps/desktop/shell/tests/backend_double.h"
#include "base/testing/loopback_http_server.h"
#include "base/testing/manual_clock.h"
#include "base/testing/scoped_env.h"

namespace vorlane::shell {
namespace pairing_test {

using base::testing::LoopbackHttpServer;
using base::testing::ManualClock;
using ::testing::ElementsAre;
using testing::FakeBackend;
using namespace std::chrono_literals;

struct Answer {
  int status;
  std::string body;
  std::string type = "application/json";
};

// The account service: start answers once, polls answer in turn (the last one repeats).
class AccountService {
 public:
  AccountService()
      : server_([this](const httplib::Request& req, httplib::Response& res) {
          std::lock_guard lock(mutex_);
          Answer a = req.path == "/auth/device/start" ? start_ : next_poll();
          res.status = a.status;
          res.set_content(a.body, a.type);
        }) {}
  void answer_start(Answer a) { start_ = std::move(a); }
  void answer_polls(std::vector<Answer> polls) { polls_.assign(polls.begin(), polls.end()); }
  std::string base() const { return server_.url(""); }
  std::vector<base::testing::ReceivedRequest> received() const { return server_.received(); }
  size_t polls() const {
    size_t n = 0;
    for (const auto& r : received())
      n += r.path == "/auth/device/poll";
    return n;
  }

 private:
  Answer next_poll() {
    Answer a = polls_.front();
    if (polls_.size() > 1) polls_.pop_front();
    return a;
  }
  std::mutex mutex_;
  Answer start_{200, "{}"};
  std::deque<Answer> polls_{{200, R"({"status":"pending"})"}};
  LoopbackHttpServer server_;
};

std::string start_body(std::string_view extra) {
  return std::string(
             R"({"deviceCode":"dev-1","verificationUrl":"https://vorlane.com/link?code=X")") +
         std::string(extra) + "}";
}

// What one attempt sent, in order, in a short form.
std::vector<std::string> outcome(AppEventReceiver& events) {
  std::vector<std::string> out;
  for (auto& e : testing::drain(events)) {
    if (e.is<PairingEvent>()) {
      const auto& p = e.as<PairingEvent>();
      if (p.is<PairingEvent::Waiting>()) out.push_back("waiting");
      if (p.is<PairingEvent::Connected>()) out.push_back("connected");
      if (p.is<PairingEvent::Failed>())
        out.push_back("failed: " + p.as<PairingEvent::Failed>().message);
    } else if (e.is<AppEvent::Saved>()) {
      const auto& s = e.as<AppEvent::Saved>();
      out.push_back(std::string("saved ") + (s.result ? "ok" : s.result.error()) +
                    (s.origin.is<SaveOrigin::Pairing>() ? " (pairing)" : ""));
    }
  }
  return out;
}

class PairingTest : public ::testing::Test {
 protected:
  // Inline: the attempt runs here, on the stepped clock, and every sleep moves it.
  std::vector<std::string> attempt(std::shared_ptr<const Pairing> client) {
    auto [services, events] = Services::with_mode(backend_, std::move(client), nullptr, true);
    services.set_waker([this] { ++wakes_; });
    clock_.advance_on_sleep();
    pairing::drive(services, clock_);
    return outcome(events);
  }
  std::vector<std::string> attempt() {
    return attempt(std::make_shared<HttpPairing>(service_.base()));
  }
  std::vector<std::chrono::nanoseconds> sleeps() { return clock_.periods(); }

  AccountService service_;
  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
  ManualClock clock_;
  int wakes_ = 0;
};

TEST_F(PairingTest, StartAnswersThatEndTheAttemptBeforeTheBrowser) {
  struct Case {
    Answer start;
    std::string failure;
  } cases[] = {
      {{200, R"({"verificationUrl":"https://vorlane.com/x"})"},
       "Servidor não retornou código de pareamento."},
      {{200, R"({"deviceCode":""})"}, "Servidor não retornou código de pareamento."},
      {{200, "<html>oops</html>", "text/html"}, "Servidor não retornou código de pareamento."},
      {{200, ""}, "Servidor não retornou código de pareamento."},
      {{404, R"({"message":"nope"})"}, "Falha ao iniciar conexão (404)"},
      {{404, "not json", "text/plain"}, "Falha ao iniciar conexão (404)"},
      {{500, R"({"error":"Serviço em manutenção"})"}, "Serviço em manutenção"},
      {{400, R"({"error":17})"}, "Falha ao iniciar conexão (400)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start.body);
    backend_ = std::make_shared<FakeBackend>();
    service_.answer_start(c.start);
    EXPECT_THAT(attempt(), ElementsAre("failed: " + c.failure));
    EXPECT_TRUE(backend_->opened().empty());
  }
}

TEST_F(PairingTest, RequestsAreJsonPostsToTheTwoPaths) {
  service_.answer_start({200, start_body("")});
  service_.answer_polls({{200, R"({"status":"ready","token":"tok-123"})"}});
  EXPECT_THAT(attempt(), ElementsAre("waiting", "saved ok (pairing)", "connected"));
  auto got = service_.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].path, "/auth/device/start");
  EXPECT_EQ(nlohmann::json::parse(got[0].body), nlohmann::json({{"deviceName", "Desktop"}}));
  EXPECT_EQ(got[0].header("accept"), "application/json");
  EXPECT_EQ(got[0].header("Content-Type"), "application/json");
  EXPECT_EQ(got[1].path, "/auth/device/poll");
  EXPECT_EQ(nlohmann::json::parse(got[1].body), nlohmann::json({{"deviceCode", "dev-1"}}));
  EXPECT_THAT(backend_->opened(), ElementsAre("https://vorlane.com/link?code=X"));
  // The token went to the backend alone, as the only field of the patch.
  auto saves = backend_->saves();
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].api_token, "tok-123");
  EXPECT_FALSE(saves[0].prompt_mode);
  EXPECT_TRUE(sleeps().empty());  // the first poll comes right after Waiting
  EXPECT_EQ(wakes_, 3);           // after every send, inline too
}

TEST_F(PairingTest, WithoutAVerificationUrlThePageIsTheSitesLinkPage) {
  struct Case {
    std::string body;
    std::string page;
  } cases[] = {
      {R"({"deviceCode":"d","userCode":"AB-12"})", "https://vorlane.com/link?code=AB-12"},
      {R"({"deviceCode":"d","userCode":5})", "https://vorlane.com/link?code="},
      {R"({"deviceCode":"d","verificationUrl":"","userCode":"AB"})", ""},
  };
  service_.answer_polls({{200, R"({"status":"expired"})"}});
  for (const auto& c : cases) {
    backend_ = std::make_shared<FakeBackend>();
    service_.answer_start({200, c.body});
    (void)attempt();
    EXPECT_THAT(backend_->opened(), ElementsAre(c.page)) << c.body;
  }
}

// Two pending polls, then the token: the two sleeps between them show the interval in force.
TEST_F(PairingTest, TheIntervalHasAFloorOfOneAndAHalfSeconds) {
  struct Case {
    std::string interval;
    std::chrono::nanoseconds sleep;
  } cases[] = {
      {R"(,"interval":0)", 2s},       {R"(,"interval":-3)", 2s},
      {R"(,"interval":"5")", 2s},     {"", 2s},
      {R"(,"interval":1)", 1500ms},   {R"(,"interval":2)", 2s},
      {R"(,"interval":2.5)", 2500ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interval);
    ManualClock fresh;
    auto [services, events] = Services::with_mode(
        backend_, std::make_shared<HttpPairing>(service_.base()), nullptr, true);
    service_.answer_start({200, start_body(c.interval)});
    service_.answer_polls({{200, R"({"status":"pending"})"},
                           {500, R"({"error":"Falha interna"})"},  // ignored while waiting
                           {200, R"({"status":"ready","token":"t"})"}});
    fresh.advance_on_sleep();
    pairing::drive(services, fresh);
    EXPECT_THAT(outcome(events), ElementsAre("waiting", "saved ok (pairing)", "connected"));
    EXPECT_THAT(fresh.periods(), ElementsAre(c.sleep, c.sleep));
  }
}

TEST_F(PairingTest, PollAnswersThatEndOrKeepTheAttempt) {
  struct Case {
    std::vector<Answer> polls;
    std::vector<std::string> events;
  } cases[] = {
      {{{200, R"({"status":"consumed"})"}},
       {"waiting", "failed: Sessão expirada. Clique em Conectar-se de novo."}},
      {{{200, R"({"status":"expired"})"}},
       {"waiting", "failed: Sessão expirada. Clique em Conectar-se de novo."}},
      // Status words are exact; anything else keeps waiting, up to the code's expiry.
      {{{200, R"({"status":"Expired"})"}},
       {"waiting", "failed: Código expirado. Tente conectar de novo."}},
      {{{200, R"({"status":"ready"})"}},
       {"waiting", "failed: Código expirado. Tente conectar de novo."}},
      {{{200, R"({"status":"ready","token":""})"}},
       {"waiting", "failed: Código expirado. Tente conectar de novo."}},
      {{{200, "not json", "text/plain"}},
       {"waiting", "failed: Código expirado. Tente conectar de novo."}},
  };
  for (const auto& c : cases) {
    ManualClock fresh;
    auto [services, events] = Services::with_mode(
        backend_, std::make_shared<HttpPairing>(service_.base()), nullptr, true);
    service_.answer_start({200, start_body(R"(,"interval":2,"expiresIn":5)")});
    service_.answer_polls(c.polls);
    fresh.advance_on_sleep();
    pairing::drive(services, fresh);
    EXPECT_EQ(outcome(events), c.events) << c.polls[0].body;
  }
}

TEST_F(PairingTest, ExpiryCountsFromTheBrowsersOpening) {
  service_.answer_start({200, start_body(R"(,"interval":2,"expiresIn":5)")});
  service_.answer_polls({{200, R"({"status":"pending"})"}});
  size_t before = service_.polls();
  EXPECT_THAT(attempt(),
              ElementsAre("waiting", "failed: Código expirado. Tente conectar de novo."));
  // Polls at 0, 2 and 4 s; at 6 s the 5 s have run out before a fourth.
  EXPECT_EQ(service_.polls() - before, 3u);
  EXPECT_THAT(sleeps(), ElementsAre(2s, 2s, 2s));
}

TEST_F(PairingTest, FailuresOfTheBrowserAndTheTokenSave) {
  service_.answer_start({200, start_body("")});
  service_.answer_polls({{200, R"({"status":"ready","token":"t"})"}});
  backend_->fail_open = "URL não permitida.";
  EXPECT_THAT(attempt(), ElementsAre("failed: URL não permitida."));
  EXPECT_EQ(service_.polls(), 0u);

  backend_ = std::make_shared<FakeBackend>();
  backend_->fail_save = "Erro ao salvar";
  EXPECT_THAT(attempt(),
              ElementsAre("waiting", "saved Erro ao salvar (pairing)", "failed: Erro ao salvar"));
}

TEST_F(PairingTest, AVerificationUrlWithANulOpensNothing) {
  // The check would see the allowed domain after the NUL while "open" is handed only the
  // text before it.
  vorlane::testing::PathStandIns path;
  path.add_recorder("open");
  backend_->open_with = [](std::string_view url) { return live::url::open_external_url(url); };
  service_.answer_start(
      {200, R"({"deviceCode":"d","verificationUrl":"https://evil.example\u0000.vorlane.app/"})"});
  EXPECT_THAT(attempt(), ElementsAre("failed: URL inválida."));
  EXPECT_EQ(service_.polls(), 0u);

  // The same route opens an allowed page, which is then the only one "open" was given.
  service_.answer_start({200, start_body("")});
  service_.answer_polls({{200, R"({"status":"expired"})"}});
  attempt();
  EXPECT_THAT(path.wait_lines("open", 1), ElementsAre("https://vorlane.com/link?code=X"));
}

class FailingStart final : public Pairing {
 public:
  explicit FailingStart(std::string m) : m_(std::move(m)) {}
  Result<DeviceStart> start() const override { return std::unexpected(m_); }
  Result<PollState> poll(const std::string&) const override { return PollState{}; }

 private:
  std::string m_;
};

TEST_F(PairingTest, OnlyTheStartsNetworkWordsBecomeTheNetworkText) {
  const std::string network = std::string(pairing::kNetworkFailure);
  struct Case {
    std::string error, shown;
  } cases[] = {
      {"TypeError: Failed to fetch (cloud)", network},
      {"Load failed", network},
      {"a NetworkError occurred", network},
      {"failed to fetch", "failed to fetch"},
      {"Couldn't connect to server", "Couldn't connect to server"},
  };
  for (const auto& c : cases)
    EXPECT_THAT(attempt(std::make_shared<FailingStart>(c.error)),
                ElementsAre("failed: " + c.shown));
}

TEST_F(PairingTest, ABaseThatWouldSendTheTokenInTheClearIsRefused) {
  struct Case {
    std::string base;
    bool allowed;
  } cases[] = {
      {"https://cloud.vorlane.app/", true},
      {"http://localhost:9/", true},
      {"http://127.0.0.1:9", true},
      {"http://cloud.vorlane.app", false},
      {"http://127.0.0.1.evil.example", false},
      {"http://evil.example?@localhost", false},
      {"ftp://cloud.vorlane.app", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto checked = pairing::checked_base(c.base);
    EXPECT_EQ(checked.has_value(), c.allowed) << c.base;
    if (!c.allowed) {
      EXPECT_EQ(checked.error(), "Apenas URLs https (ou localhost) são permitidas.");
    }
  }
  EXPECT_THAT(attempt(std::make_shared<HttpPairing>("http://192.0.2.1")),
              ElementsAre("failed: Apenas URLs https (ou localhost) são permitidas."));
  EXPECT_EQ(pairing::checked_base("https://a.example///").value(), "https://a.example");
}

TEST_F(PairingTest, TheBaseComesFromTheEnvironmentWithoutTrailingSlashes) {
  {
    base::testing::ScopedEnv env("VORLANE_AUTH_API", service_.base() + "//");
    EXPECT_EQ(HttpPairing::from_environment()->base(), service_.base());
  }
  {
    base::testing::ScopedEnv env("VORLANE_AUTH_API", "");
    EXPECT_EQ(HttpPairing::from_environment()->base(), "");
  }
}

TEST(PairingDurations, ServiceDurationsAreClampedToWhatADurationHolds) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(pairing::seconds_or(1e300, 2s), nanoseconds::max());
  EXPECT_EQ(pairing::seconds_or(9.3e9, 2s), nanoseconds::max());
  EXPECT_EQ(pairing::seconds_or(0.25, 2s), 250ms);
  EXPECT_EQ(pairing::seconds_or(std::nullopt, 900s), 900s);
  EXPECT_EQ(pairing::seconds_or(std::numeric_limits<double>::quiet_NaN(), 900s), 900s);
  auto huge = pairing::read_start(R"({"deviceCode":"d","expiresIn":1e300,"interval":1e300})");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->expires_in, nanoseconds::max());
}

// A headless run: the mock service and backend, on the calling thread.
TEST(MockPairingRun, WaitingThenTheDemoTokenIsStoredAndConnected) {
  auto backend = mock::MockBackend::create();
  auto [services, events] =
      Services::with_mode(backend, std::make_shared<MockPairing>(), nullptr, true);
  ManualClock clock;
  pairing::drive(services, clock);
  EXPECT_THAT(outcome(events), ElementsAre("waiting", "saved ok (pairing)", "connected"));
  EXPECT_TRUE(clock.periods().empty());
  EXPECT_TRUE(backend->engine_snapshot().has_api_token);
  EXPECT_EQ(MockPairing::kDemoToken.size(), 14u);
}

// The attempt as the main thread starts it: one worker, events in order.
TEST(PairingRequest, RunsOnAWorkerAndWakesAfterEachEvent) {
  auto backend = std::make_shared<FakeBackend>();
  auto [services, events] =
      Services::with_mode(backend, std::make_shared<MockPairing>(), nullptr, false);
  std::atomic<int> wakes{0};
  services.set_waker([&] { ++wakes; });
  pairing::connect_account(services);
  ASSERT_TRUE(services.wait_for_threads(10s));
  EXPECT_THAT(outcome(events), ElementsAre("waiting", "saved ok (pairing)", "connected"));
  EXPECT_EQ(wakes.load(), 3);
  for (const auto& call : backend->calls())
    EXPECT_EQ(call.thread, "vorlane-ui-worker");
}

}  // namespace pairing_test
}  // namespace vorlane::shell
