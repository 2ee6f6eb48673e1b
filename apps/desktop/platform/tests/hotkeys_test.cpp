#include "apps/desktop/platform/hotkeys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "apps/desktop/platform/run_on_main.h"
#include "apps/desktop/platform/tests/test_support.h"
#include "base/testing/manual_clock.h"
#include "os/carbon/sim.h"
#include "os/dispatch/main_queue.h"
#include "os/sim/desktop_script.h"
#include "os/sim/hid.h"
#include "os/sim/sim.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using vorlane::hotkeys::ConfigureOutcome;
using vorlane::hotkeys::HotkeyEvent;
using vorlane::hotkeys::Hotkeys;
namespace sim_hotkeys = os::carbon::sim;
namespace hid = os::sim::hid;

constexpr os::cg::KeyCode kLeftCtrl = 59, kRightCtrl = 62, kLeftShift = 56, kKeyD = 2;

class HotkeysTest : public testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    vorlane::hotkeys::set_main_thread_answer_limit(5s);
  }

  void TearDown() override {
    service_.reset();
    clock_->run_free();
    os::dispatch::drain_main_queue();
    vorlane::hotkeys::set_main_thread_answer_limit(5s);
    os::sim::reset();
  }

  Hotkeys& start() {
    auto clock = clock_;
    // The poller may tick once more after the test: the log outlives the fixture.
    auto log = events_;
    auto started = Hotkeys::start(
        [log](HotkeyEvent e) {
          std::lock_guard lock(log->mutex);
          log->events.push_back(e);
        },
        clock);
    EXPECT_TRUE(started) << started.error();
    service_.emplace(std::move(*started));
    return *service_;
  }

  ConfigureOutcome configure(std::string_view mode, std::string_view binding) {
    auto outcome = service_->configure(mode, binding);
    EXPECT_TRUE(outcome) << outcome.error();
    return outcome.value_or(ConfigureOutcome{});
  }

  // Takes the events reported so far, after running the shortcut reports queued for the main
  // thread.
  std::vector<HotkeyEvent> take_events() {
    os::dispatch::drain_main_queue();
    std::lock_guard lock(events_->mutex);
    return std::exchange(events_->events, {});
  }

  void tick(int n = 1) { ASSERT_TRUE(clock_->step(n)); }

  uint32_t registered_id() {
    auto registered = sim_hotkeys::registered();
    EXPECT_EQ(registered.size(), 1u);
    return registered.empty() ? 0 : registered[0].id;
  }

  std::shared_ptr<base::testing::ManualClock> clock_ =
      std::make_shared<base::testing::ManualClock>();
  struct EventLog {
    std::mutex mutex;
    std::vector<HotkeyEvent> events;
  };
  std::shared_ptr<EventLog> events_ = std::make_shared<EventLog>();
  std::optional<Hotkeys> service_;
};

TEST_F(HotkeysTest, SidedDefaultBindingIsWatchedByThePollerAlone) {
  platform_test::LogCapture log;
  start();
  auto outcome = configure("hold", "Right Ctrl");
  EXPECT_FALSE(outcome.global_shortcut);
  EXPECT_FALSE(outcome.warning);
  EXPECT_EQ(sim_hotkeys::calls(sim_hotkeys::Operation::Register), 0);
  EXPECT_EQ(sim_hotkeys::calls(sim_hotkeys::Operation::CreateManager), 0);
  EXPECT_THAT(log.lines(), ElementsAre("[vorlane] Hotkey `Right Ctrl` uses key-state polling "
                                       "(sided modifiers or unsupported shape).\n"));

  hid::key_down(kLeftCtrl);
  tick();
  EXPECT_THAT(take_events(), IsEmpty());
  hid::key_up(kLeftCtrl);
  hid::key_down(kRightCtrl);
  tick();
  EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Pressed));
  tick(3);  // holding gives nothing more
  EXPECT_THAT(take_events(), IsEmpty());
  hid::key_up(kRightCtrl);
  tick();
  EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Released));
}

TEST_F(HotkeysTest, OnePhysicalPressSeenByBothSourcesGivesOneEvent) {
  platform_test::LogCapture log;
  start();
  auto outcome = configure("hold", "Ctrl + Shift + D");
  EXPECT_TRUE(outcome.global_shortcut);
  EXPECT_THAT(log.lines(), ElementsAre("[vorlane] Registered global hotkey `Ctrl + Shift + D` as "
                                       "`control+shift+KeyD`\n"));

  // The shortcut report comes first, the poller sees the same press afterwards.
  hid::key_down(kLeftCtrl);
  hid::key_down(kLeftShift);
  hid::key_down(kKeyD);
  EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Pressed));
  tick(2);
  EXPECT_THAT(take_events(), IsEmpty());
  hid::key_up(kKeyD);
  EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Released));
  tick();
  EXPECT_THAT(take_events(), IsEmpty());

  // Now the poller first: its press and release win, the late reports add nothing.
  clock_->advance(5s);
  hid::key_down(kKeyD);
  tick();
  EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Pressed));
  hid::key_up(kKeyD);
  tick();
  EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Released));
}

TEST_F(HotkeysTest, PressShorterThanOneTickIsCaughtByTheShortcutOnly) {
  start();
  configure("hold", "Ctrl + Shift + D");
  hid::key_down(kLeftCtrl);
  hid::key_down(kLeftShift);
  tick();
  hid::key_down(kKeyD);
  hid::key_up(kKeyD);
  tick();
  EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Pressed, HotkeyEvent::Released));

  configure("hold", "Right Ctrl");
  hid::key_down(kRightCtrl);
  hid::key_up(kRightCtrl);
  tick();
  EXPECT_THAT(take_events(), IsEmpty());
}

TEST_F(HotkeysTest, SecondPressWithinTwoSecondsOfAnUnreleasedPressIsTheSamePress) {
  start();
  configure("hold", "Ctrl + Shift + D");
  uint32_t id = registered_id();
  using os::carbon::HotKeyState;

  sim_hotkeys::activate(id, HotKeyState::Pressed);
  EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Pressed));
  clock_->advance(1999ms);
  sim_hotkeys::activate(id, HotKeyState::Pressed);
  EXPECT_THAT(take_events(), IsEmpty());
  clock_->advance(1ms);  // 2 s after the accepted press
  sim_hotkeys::activate(id, HotKeyState::Pressed);
  EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Pressed));

  sim_hotkeys::activate(id, HotKeyState::Released);
  sim_hotkeys::activate(id, HotKeyState::Released);  // no press record any more
  EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Released));
  sim_hotkeys::activate(id, HotKeyState::Pressed);  // a release re-arms at once
  EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Pressed));
}

TEST_F(HotkeysTest, ReportForAnotherIdentifierIsIgnored) {
  start();
  configure("hold", "Ctrl + Shift + D");
  sim_hotkeys::activate(registered_id() + 1, os::carbon::HotKeyState::Pressed);
  EXPECT_THAT(take_events(), IsEmpty());
}

TEST_F(HotkeysTest, ToggleModeGivesOneTogglePerPressAndNothingOnRelease) {
  start();
  configure(" Toggle ", "Ctrl + Shift + D");
  hid::key_down(kLeftCtrl);
  hid::key_down(kLeftShift);
  for (int press = 0; press < 3; ++press) {
    hid::key_down(kKeyD);
    os::dispatch::drain_main_queue();
    tick();
    hid::key_up(kKeyD);
    os::dispatch::drain_main_queue();
    tick();
    EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Toggle)) << "press " << press;
  }
}

TEST_F(HotkeysTest, ModeThatIsNotToggleMeansHold) {
  start();
  for (std::string_view mode : {"", "sometimes", "hold"}) {
    configure(mode, "Right Ctrl");
    hid::key_down(kRightCtrl);
    tick();
    hid::key_up(kRightCtrl);
    tick();
    EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Pressed, HotkeyEvent::Released))
        << "mode '" << mode << "'";
    clock_->advance(3s);
  }
}

TEST_F(HotkeysTest, SameConfigurationWhileHeldKeepsThePressButAChangeStartsOver) {
  platform_test::LogCapture log;
  start();
  configure("hold", "Ctrl + Shift + D");
  hid::key_down(kLeftCtrl);
  hid::key_down(kLeftShift);
  hid::key_down(kKeyD);
  EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Pressed));
  tick();

  configure("hold", "ctrl+shift+d");  // the same binding written differently
  EXPECT_EQ(sim_hotkeys::calls(sim_hotkeys::Operation::Register), 1);
  tick(2);
  EXPECT_THAT(take_events(), IsEmpty());
  auto lines = log.lines();
  auto registered_lines = std::count_if(lines.begin(), lines.end(), [](auto& l) {
    return l.find("Registered global hotkey") != std::string::npos;
  });
  EXPECT_EQ(registered_lines, 2);

  // A new mode forgets the press and the poller's memory: the held keys are a new press.
  clock_->advance(10ms);
  configure("toggle", "Ctrl + Shift + D");
  tick();
  EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Toggle));
  hid::key_up(kKeyD);
  tick();
  EXPECT_THAT(take_events(), IsEmpty());
}

TEST_F(HotkeysTest, ChangingToASidedBindingRemovesTheShortcut) {
  platform_test::LogCapture log;
  start();
  configure("hold", "Ctrl + Shift + D");
  ASSERT_EQ(sim_hotkeys::registered().size(), 1u);
  auto outcome = configure("hold", "Right Ctrl");
  EXPECT_FALSE(outcome.global_shortcut);
  EXPECT_THAT(sim_hotkeys::registered(), IsEmpty());
  EXPECT_THAT(log.lines().back(), HasSubstr("Hotkey `Right Ctrl` uses key-state polling"));

  // Back to a shortcut, then another: the old one is replaced.
  configure("hold", "Ctrl + Shift + D");
  configure("hold", "Alt + F5");
  auto registered = sim_hotkeys::registered();
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].key_code, 96);
  EXPECT_EQ(registered[0].modifiers, os::carbon::kOptionKey);
}

TEST_F(HotkeysTest, BadBindingTextChangesNothing) {
  start();
  configure("hold", "Ctrl + Shift + D");
  auto failed = service_->configure("toggle", "Ctrl + Bogus");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Unsupported key `Bogus`.");
  EXPECT_EQ(sim_hotkeys::registered().size(), 1u);
  hid::key_down(kLeftCtrl);
  hid::key_down(kLeftShift);
  hid::key_down(kKeyD);
  EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Pressed));  // still hold mode
}

TEST_F(HotkeysTest, RegistrationFailureFallsBackToPolling) {
  platform_test::LogCapture log;
  start();
  sim_hotkeys::occupy(os::carbon::kControlKey | os::carbon::kShiftKey, kKeyD);
  auto outcome = configure("hold", "Ctrl + Shift + D");
  EXPECT_FALSE(outcome.global_shortcut);
  EXPECT_EQ(outcome.warning,
            "global hotkey `Ctrl + Shift + D` registration failed (the hotkey is "
            "already registered); using key-state polling");
  EXPECT_THAT(log.lines(), ElementsAre("[vorlane] " + *outcome.warning + "\n"));

  hid::key_down(kLeftCtrl);
  hid::key_down(kLeftShift);
  hid::key_down(kKeyD);
  tick();
  EXPECT_THAT(take_events(), ElementsAre(HotkeyEvent::Pressed));
}

TEST_F(HotkeysTest, FailedUnregisterIsLoggedAndTheNewShortcutIsRegistered) {
  platform_test::LogCapture log;
  start();
  configure("hold", "Ctrl + Shift + D");
  sim_hotkeys::inject_failure(sim_hotkeys::Operation::Unregister, "busy");
  auto outcome = configure("hold", "Alt + F5");
  EXPECT_TRUE(outcome.global_shortcut);
  EXPECT_THAT(log.lines(),
              testing::Contains("[vorlane] Failed to unregister previous hotkey: busy\n"));
}

TEST_F(HotkeysTest, ConfigureFromAWorkerWaitsForThePumpedMainQueue) {
  start();
  std::optional<std::expected<ConfigureOutcome, std::string>> result;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    result = service_->configure("hold", "Ctrl + Shift + D");
    done = true;
  });
  while (!done)
    os::dispatch::pump_main_queue(5ms);
  worker.join();
  ASSERT_TRUE(*result);
  EXPECT_TRUE((*result)->global_shortcut);
  EXPECT_EQ(sim_hotkeys::registered().size(), 1u);
}

TEST_F(HotkeysTest, ConfigureFromAWorkerWithoutAMainLoopWarnsAndKeepsPolling) {
  vorlane::hotkeys::set_main_thread_answer_limit(50ms);
  start();
  std::optional<std::expected<ConfigureOutcome, std::string>> result;
  std::thread([&] { result = service_->configure("hold", "Ctrl + Shift + D"); }).join();
  ASSERT_TRUE(result && *result);
  EXPECT_FALSE((*result)->global_shortcut);
  EXPECT_THAT((*result)->warning.value_or(""),
              HasSubstr("(the OS thread did not answer in time (its event loop may not be "
                        "running)); using key-state polling"));

  hid::key_down(kLeftCtrl);
  hid::key_down(kLeftShift);
  hid::key_down(kKeyD);
  tick();
  std::lock_guard lock(events_->mutex);
  EXPECT_THAT(events_->events, ElementsAre(HotkeyEvent::Pressed));
}

TEST_F(HotkeysTest, DroppingTheServiceRemovesTheShortcutAndSilencesIt) {
  start();
  configure("hold", "Ctrl + Shift + D");
  service_.reset();
  os::dispatch::drain_main_queue();
  EXPECT_THAT(sim_hotkeys::registered(), IsEmpty());
  hid::key_down(kLeftCtrl);
  hid::key_down(kLeftShift);
  hid::key_down(kKeyD);
  EXPECT_THAT(take_events(), IsEmpty());
}

TEST_F(HotkeysTest, LaterServiceTakesOverShortcutReports) {
  start();
  auto second_events = std::make_shared<std::vector<HotkeyEvent>>();
  auto second =
      Hotkeys::start([second_events](HotkeyEvent e) { second_events->push_back(e); }, clock_);
  ASSERT_TRUE(second);
  // The first service's registration is not the second's: its report is dropped.
  configure("hold", "Ctrl + Shift + D");
  sim_hotkeys::activate(registered_id(), os::carbon::HotKeyState::Pressed);
  EXPECT_THAT(take_events(), IsEmpty());
  ASSERT_TRUE(second->configure("hold", "Ctrl + Shift + D"));
  sim_hotkeys::activate(registered_id(), os::carbon::HotKeyState::Pressed);
  os::dispatch::drain_main_queue();
  EXPECT_THAT(*second_events, ElementsAre(HotkeyEvent::Pressed));
}

TEST_F(HotkeysTest, DesktopScriptKeyPressesDriveBothSources) {
  start();
  configure("hold", "Ctrl + Shift + D");
  auto script = os::sim::desktop_script::parse(R"({"keys": [
      {"at_ms": 0, "press": 59}, {"at_ms": 0, "press": 56}, {"at_ms": 10, "press": 2},
      {"at_ms": 1500, "release": 2}, {"at_ms": 1510, "release": 56}, {"at_ms": 1510, "release": 59}
  ]})",
                                               "/");
  ASSERT_TRUE(script) << script.error();
  os::sim::desktop_script::Player player(script->keys);
  std::vector<HotkeyEvent> seen;
  for (int ms = 0; ms <= 1600; ms += 16) {
    player.advance_to(std::chrono::milliseconds(ms));
    auto events = take_events();
    seen.insert(seen.end(), events.begin(), events.end());
    tick();
    clock_->advance(16ms);
  }
  EXPECT_THAT(seen, ElementsAre(HotkeyEvent::Pressed, HotkeyEvent::Released));
}

}  // namespace
