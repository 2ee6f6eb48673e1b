// The background services over a backend double: threads, wakes, the request table and the
// two forwarders.
#include "apps/desktop/shell/services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "apps/desktop/platform/tray.h"
#include "apps/desktop/shell/requests.h"
#include "apps/desktop/shell/tests/backend_double.h"
#include "base/testing/log_capture.h"
#include "os/appkit/sim.h"
#include "os/dispatch/main_queue.h"
#include "os/sim/sim.h"
#include "quon/tooling/headless_run.h"

namespace vorlane::shell {
namespace services_test {

using ::testing::ElementsAre;
using testing::FakeBackend;
using testing::next_event;
using namespace std::chrono_literals;

class ServicesTest : public ::testing::Test {
 protected:
  void make(bool inline_mode) {
    auto [services, events] = Services::with_mode(backend_, nullptr, nullptr, inline_mode);
    services_.emplace(std::move(services));
    events_ = std::move(events);
  }
  void TearDown() override {
    backend_->release();
    if (services_) {
      EXPECT_TRUE(services_->wait_for_threads(10s));
    }
  }

  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
  std::optional<Services> services_;
  AppEventReceiver events_;
  std::atomic<int> wakes_{0};
};

TEST_F(ServicesTest, ResultsArriveInCompletionOrderEachFromItsOwnWorker) {
  make(false);
  services_->set_waker([this] { ++wakes_; });
  backend_->hold("account_status");
  requests::refresh_account(*services_);  // started first, finishes last
  requests::open_external(*services_, "https://vorlane.com/x");
  auto first = next_event(events_);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->is<AppEvent::ExternalOpened>());
  backend_->release();
  auto second = next_event(events_);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->is<AppEvent::AccountLoaded>());
  EXPECT_TRUE(second->as<AppEvent::AccountLoaded>().status->connected);
  ASSERT_TRUE(services_->wait_for_threads(10s));
  EXPECT_EQ(wakes_.load(), 2);
  auto calls = backend_->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].thread, "vorlane-ui-worker");
  EXPECT_EQ(calls[1].thread, "vorlane-ui-worker");
  EXPECT_NE(calls[0].id, calls[1].id);
  EXPECT_NE(calls[0].id, std::this_thread::get_id());
}

TEST_F(ServicesTest, AFailedSendStillWakes) {
  make(false);
  services_->set_waker([this] { ++wakes_; });
  events_.close();
  requests::refresh_account(*services_);
  ASSERT_TRUE(services_->wait_for_threads(10s));
  EXPECT_EQ(wakes_.load(), 1);
  EXPECT_THAT(backend_->names(), ElementsAre("account_status"));
}

TEST_F(ServicesTest, WithoutAWakerEventsWaitForTheNextDrain) {
  make(false);
  requests::refresh_account(*services_);
  requests::repair_permissions(*services_);
  requests::load_settings(*services_, SettingsTarget::Dictionary);
  ASSERT_TRUE(services_->wait_for_threads(10s));
  auto got = testing::drain(events_);
  ASSERT_EQ(got.size(), 3u);
  // The waker written later is the one used; a second write is dropped.
  services_->set_waker([this] { ++wakes_; });
  services_->set_waker([this] { wakes_ += 100; });
  requests::refresh_account(*services_);
  ASSERT_TRUE(next_event(events_));
  ASSERT_TRUE(services_->wait_for_threads(10s));
  EXPECT_EQ(wakes_.load(), 1);
}

TEST_F(ServicesTest, InlineTheEventIsInTheChannelWhenTheLauncherReturns) {
  make(true);
  services_->set_waker([this] { ++wakes_; });
  requests::boot(*services_);
  auto got = events_.try_recv();
  ASSERT_TRUE(got);
  ASSERT_TRUE(got.value->is<AppEvent::Booted>());
  const auto& boot = got.value->as<AppEvent::Booted>().boot;
  ASSERT_TRUE(boot);
  EXPECT_TRUE(boot->first.completed);
  EXPECT_EQ(boot->second.prompt_mode, "formal");
  EXPECT_EQ(wakes_.load(), 0);  // the headless driver polls every frame
  for (const auto& call : backend_->calls())
    EXPECT_EQ(call.id, std::this_thread::get_id()) << call.name;
}

// Requests of two calls make the second only after the first succeeded.
TEST_F(ServicesTest, ThenRowsStopAtTheFirstFailure) {
  struct Case {
    const char* name;
    std::function<void(FakeBackend&)> setup;
    std::function<void(const Services&)> launch;
    std::vector<std::string> calls;
    std::function<void(const AppEvent&)> check;
  } cases[] = {
      {"home: history fails",
       [](FakeBackend& b) { b.fail_history = "history unreadable"; },
       requests::load_home,
       {"transcript_history 5"},
       [](const AppEvent& e) {
         EXPECT_EQ(e.as<AppEvent::HomeLoaded>().data.error(), "history unreadable");
       }},
      {"home: statistics fail",
       [](FakeBackend& b) { b.fail_stats = "stats unreadable"; },
       requests::load_home,
       {"transcript_history 5", "history_stats"},
       [](const AppEvent& e) {
         EXPECT_EQ(e.as<AppEvent::HomeLoaded>().data.error(), "stats unreadable");
       }},
      {"home: both read",
       [](FakeBackend&) {},
       requests::load_home,
       {"transcript_history 5", "history_stats"},
       [](const AppEvent& e) { EXPECT_EQ(e.as<AppEvent::HomeLoaded>().data->recent.size(), 5u); }},
      {"boot: onboarding status fails",
       [](FakeBackend& b) { b.fail_onboarding = "no status"; },
       requests::boot,
       {"onboarding_status"},
       [](const AppEvent& e) { EXPECT_EQ(e.as<AppEvent::Booted>().boot.error(), "no status"); }},
      {"model ready: no preparation",
       [](FakeBackend& b) { b.model_ready = true; },
       requests::onboarding_ensure_model,
       {"local_stt_model_ready"},
       [](const AppEvent& e) {
         EXPECT_TRUE(e.as<OnboardingReply>().as<OnboardingReply::Model>().result);
       }},
      {"model missing: its preparation's result",
       [](FakeBackend& b) { b.fail_prepare = "download failed"; },
       requests::onboarding_ensure_model,
       {"local_stt_model_ready", "prepare_local_stt_model"},
       [](const AppEvent& e) {
         EXPECT_EQ(e.as<OnboardingReply>().as<OnboardingReply::Model>().result.error(),
                   "download failed");
       }},
      {"meter: the stop's failure is ignored, the start's result is sent",
       [](FakeBackend&) {},
       [](const Services& s) { requests::onboarding_start_meter(s, "Broken"); },
       {"stop_mic_meter", "start_mic_meter_on Broken"},
       [](const AppEvent& e) {
         EXPECT_EQ(e.as<OnboardingReply>().as<OnboardingReply::MeterStarted>().result.error(),
                   "no such microphone");
       }},
      {"last transcript: one entry",
       [](FakeBackend&) {},
       requests::onboarding_last_transcript,
       {"transcript_history 1"},
       [](const AppEvent& e) {
         EXPECT_EQ(e.as<OnboardingReply>().as<OnboardingReply::LastTranscript>().entries->size(),
                   1u);
       }},
      {"settings dialog reads again from the sources",
       [](FakeBackend&) {},
       [](const Services& s) { requests::load_settings(s, SettingsTarget::Settings); },
       {"refresh_settings_state"},
       [](const AppEvent& e) {
         EXPECT_EQ(e.as<AppEvent::SettingsLoaded>().target, SettingsTarget::Settings);
         EXPECT_EQ(e.as<AppEvent::SettingsLoaded>().state->input_devices.size(), 2u);
       }},
      {"save carries its origin",
       [](FakeBackend& b) { b.fail_save = "disk full"; },
       [](const Services& s) {
         s.save(SaveOrigin{SaveOrigin::Rules{"formal", 7}}, {});
       },
       {"save_settings"},
       [](const AppEvent& e) {
         const auto& saved = e.as<AppEvent::Saved>();
         EXPECT_EQ(saved.result.error(), "disk full");
         ASSERT_TRUE(saved.origin.is<SaveOrigin::Rules>());
         EXPECT_EQ(std::get<SaveOrigin::Rules>(saved.origin.value).seq, 7u);
       }},
      {"persist passes completing through",
       [](FakeBackend&) {},
       [](const Services& s) { requests::onboarding_persist(s, {}, true); },
       {"save_settings"},
       [](const AppEvent& e) {
         EXPECT_TRUE(e.as<OnboardingReply>().as<OnboardingReply::Saved>().completing);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend_ = std::make_shared<FakeBackend>();
    c.setup(*backend_);
    make(false);
    c.launch(*services_);
    auto event = next_event(events_);
    ASSERT_TRUE(event);
    c.check(*event);
    ASSERT_TRUE(services_->wait_for_threads(10s));
    EXPECT_EQ(backend_->names(), c.calls);
  }
}

TEST_F(ServicesTest, SilentRequestsSendAndWakeNothing) {
  make(false);
  services_->set_waker([this] { ++wakes_; });
  requests::pause_hotkeys(*services_, true);
  requests::onboarding_stop_meter(*services_);
  ASSERT_TRUE(services_->wait_for_threads(10s));
  EXPECT_EQ(wakes_.load(), 0);
  EXPECT_FALSE(events_.try_recv());
  auto names = backend_->names();
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("set_hotkeys_paused true", "stop_mic_meter"));
}

// The mode follows the tooling: a published headless run makes every handle made after it
// inline (the record is published once per process, so this test publishes it last).
TEST_F(ServicesTest, InlineExactlyWhenAHeadlessRunIsPublished) {
  if (quon::tooling::headless_run::headless_run() == nullptr) {
    EXPECT_FALSE(Services::create(backend_, nullptr, nullptr).first.is_inline());
    ASSERT_TRUE(quon::tooling::headless_run::publish(quon::tooling::HeadlessRun{}));
  }
  auto [services, events] = Services::create(backend_, nullptr, nullptr);
  EXPECT_TRUE(services.is_inline());
  requests::refresh_account(services);
  EXPECT_TRUE(events.try_recv());
}

class RecordingTray final : public TrayControl {
 public:
  void show_style(const std::string& style) override {
    std::lock_guard lock(mutex);
    shown.push_back(style);
  }
  std::mutex mutex;
  std::vector<std::string> shown;
};

TEST_F(ServicesTest, TrayStyleIsStoredThenTheMenuShowsTheEnginesStyle) {
  base::testing::LogCapture log;
  make(false);
  auto tray = std::make_shared<RecordingTray>();
  std::vector<std::string> asked;
  StyleSetter refusing = [&](const std::string& style) -> std::optional<std::string> {
    asked.push_back(style);
    return std::string("Conecte sua conta para usar este estilo.");
  };
  backend_->snapshot.prompt_mode = "fast";
  requests::apply_tray_style(*services_, refusing, tray, "yoda");
  ASSERT_TRUE(services_->wait_for_threads(10s));
  EXPECT_THAT(asked, ElementsAre("yoda"));
  EXPECT_TRUE(log.contains("[vorlane] Conecte sua conta para usar este estilo."));
  EXPECT_THAT(tray->shown, ElementsAre("fast"));  // the menu goes back to the style in force
  EXPECT_THAT(backend_->names(), ElementsAre("engine_snapshot"));
}

TEST_F(ServicesTest, BackendEventsAreForwardedUntilTheBackendClosesItsChannel) {
  make(false);
  services_->set_waker([this] { ++wakes_; });
  services_->forward_events();
  backend_->publish(api::Event{api::Event::Level{0.5f}});
  backend_->publish(api::Event{api::Event::HistoryChanged{}});
  auto a = next_event(events_);
  auto b = next_event(events_);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->as<api::Event>(), api::Event{api::Event::Level{0.5f}});
  EXPECT_TRUE(b->as<api::Event>().is<api::Event::HistoryChanged>());
  backend_->close_subscriptions();
  ASSERT_TRUE(services_->wait_for_threads(10s));  // the forwarder ended with the channel
  EXPECT_EQ(wakes_.load(), 2);
}

// With a levels sink the levels go there on the forwarder's thread and wake nothing; the other
// events keep their way through the channel.
TEST_F(ServicesTest, LevelsGoToTheirSinkAndTheOtherEventsThroughTheChannel) {
  make(false);
  services_->set_waker([this] { ++wakes_; });
  std::mutex mutex;
  std::vector<float> levels;
  services_->forward_events([&](float level) {
    std::lock_guard lock(mutex);
    levels.push_back(level);
  });
  backend_->publish(api::Event{api::Event::Level{0.5f}});
  backend_->publish(api::Event{api::Event::HistoryChanged{}});
  backend_->publish(api::Event{api::Event::Level{0.25f}});
  auto a = next_event(events_);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->as<api::Event>().is<api::Event::HistoryChanged>());
  backend_->close_subscriptions();
  ASSERT_TRUE(services_->wait_for_threads(10s));
  EXPECT_FALSE(events_.try_recv()) << "the levels stayed out of the channel";
  EXPECT_THAT(levels, ElementsAre(0.5f, 0.25f));
  EXPECT_EQ(wakes_.load(), 1);
}

// The forwarder holds no reference to the backend: dropping the last one ends it.
TEST_F(ServicesTest, TheEventForwarderDoesNotKeepTheBackendAlive) {
  make(false);
  services_->forward_events();
  std::weak_ptr<FakeBackend> weak = backend_;
  auto shared = services_->shared();
  services_.reset();
  backend_.reset();
  EXPECT_TRUE(weak.expired());
  backend_ = std::make_shared<FakeBackend>();  // for TearDown
  EXPECT_TRUE(shared->wait_for_threads(10s));
}

TEST_F(ServicesTest, MenuCommandsArriveAsShellEvents) {
  os::sim::reset();
  make(false);
  auto created = tray_menu::Tray::create({.icon = tray_menu::TrayImage::default_icon(),
                                          .tooltip = "Vorlane",
                                          .prompt_mode = "fast",
                                          .last_translate = "translate_en",
                                          .wake = {}});
  ASSERT_TRUE(created) << created.error().message();
  auto tray = std::make_optional(std::move(created->first));
  services_->set_waker([this] { ++wakes_; });
  services_->forward_tray(std::move(created->second));
  namespace status_bar = os::appkit::sim::status_bar;
  for (const char* id : {"open", "settings", "style:yoda", "quit"})
    ASSERT_TRUE(status_bar::click_menu_item(id)) << id;
  os::dispatch::drain_main_queue();
  std::vector<ShellEvent> got;
  for (int i = 0; i < 4; ++i) {
    auto e = next_event(events_);
    ASSERT_TRUE(e);
    got.push_back(e->as<ShellEvent>());
  }
  using Kind = ShellEvent::Kind;
  EXPECT_THAT(got, ElementsAre(ShellEvent{Kind::Open, ""}, ShellEvent{Kind::Settings, ""},
                               ShellEvent{Kind::SetStyle, "yoda"}, ShellEvent{Kind::Quit, ""}));
  tray.reset();  // the tray's channel closes and the forwarder ends
  ASSERT_TRUE(services_->wait_for_threads(10s));
  EXPECT_EQ(wakes_.load(), 4);
  os::sim::reset();
}

}  // namespace services_test
}  // namespace vorlane::shell
