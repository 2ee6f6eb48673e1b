// The application's entry: the heads-up display's position from the main display, and live
// runs on the simulated desktop over the mock backend, where a second launch (the real
// executable, normal or headless) asks this one to show its window and exits without one,
// closing the window hides it while the process runs on, the menu's Open shows it again, and
// with keep-in-Dock off the close takes the Dock icon away; and a scripted live run whose held
// hotkey shows the heads-up display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/backend/mock.h"
#include "apps/desktop/platform/tests/child_process.h"
#include "apps/desktop/shell/pairing.h"
#include "apps/desktop/shell/updates.h"
#include "apps/desktop/src/app.h"
#include "apps/desktop/src/description.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "os/appkit/application.h"
#include "os/cg/event.h"
#include "os/cg/sim.h"
#include "os/sim/hid.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"

namespace vorlane::app {
namespace entry_test {

namespace fs = std::filesystem;
namespace sim = os::window::sim;
using namespace std::chrono_literals;
using base::testing::ScopedEnv;
using shell::AppEvent;
using shell::ShellEvent;

TEST(HudPosition, CentredAboveTheBottomOfTheMainDisplay) {
  struct Case {
    double w, h;
    std::optional<std::pair<float, float>> at;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1440, 900, std::pair(620.0f, 687.0f)},  // (1440 - 200) / 2, 0.83 x 900 - 60
      {100, 50, std::pair(0.0f, 0.0f)},        // both held at 0
      {0, 900, std::nullopt},
      {1440, -1, std::nullopt},
      {nan, 900, std::nullopt},
      {1440, inf, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
    const auto at = hud::overlay_position(c.w, c.h);
    ASSERT_EQ(at.has_value(), c.at.has_value());
    if (!at) continue;
    EXPECT_FLOAT_EQ(at->first, c.at->first);
    EXPECT_FLOAT_EQ(at->second, c.at->second);
  }
}

TEST(HudPosition, TheOverlayIsRegisteredAtTheMainDisplaysBounds) {
  os::sim::reset();
  sim::set_displays({sim::Display{.size = {2880, 1800}, .scale = 2},
                     sim::Display{.id = 2, .position = {2880, 0}, .size = {1000, 800}}});
  auto spec = hud_overlay_spec();
  EXPECT_EQ(spec.key, "vorlane-hud");
  EXPECT_EQ(spec.size.width, 200);
  EXPECT_EQ(spec.size.height, 120);
  ASSERT_TRUE(spec.rect);
  EXPECT_EQ(spec.rect->kind, quon::window::overlay::OverlayRect::Kind::At);
  EXPECT_FLOAT_EQ(spec.rect->a, 620);
  EXPECT_FLOAT_EQ(spec.rect->b, 687);
  EXPECT_EQ(spec.rect->c, 200);
  EXPECT_EQ(spec.rect->d, 120);
  // No display: the framework places it.
  sim::set_displays({});
  EXPECT_FALSE(hud_overlay_spec().rect);
  os::sim::reset();
}

// What the tests reach of the running application: its services, and whether a show came.
struct Probe {
  std::optional<shell::Services> services;
  std::mutex mutex;
  std::condition_variable changed;
  int shows = 0;
};
Probe* g_probe = nullptr;
std::shared_ptr<mock::MockBackend> g_mock;

views::State mock_state() {
  auto [services, events] = shell::Services::with_mode(
      g_mock, std::make_shared<shell::MockPairing>(), std::make_shared<shell::MockUpdates>(),
      /*inline_mode=*/false);
  g_probe->services = services;
  views::State state(std::move(services), std::move(events));
  return state;
}

class TrayStandIn final : public shell::TrayControl {
 public:
  void show_style(const std::string&) override {}
};

class LiveEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    sim::set_displays({sim::Display{.size = {2880, 1800}, .scale = 2}});
    fs::create_directories(dir_.path() / "runtime");
    fs::permissions(dir_.path() / "runtime", fs::perms::owner_all);
    g_mock = mock::MockBackend::create();
    g_probe = &probe_;
    t0_ = sim::now();
  }
  void TearDown() override {
    g_probe = nullptr;
    g_mock.reset();
    os::sim::reset();
  }

  Launch launch(bool with_tray) {
    Launch l;
    l.args = std::vector<std::string>{};
    l.init = with_tray ? +[] {
      views::State s = mock_state();
      s.shell.tray = std::make_shared<TrayStandIn>();
      return s;
    }
                       : +[] { return mock_state(); };
    l.idle_wait = 500ms;
    l.on_show = [this] {
      std::lock_guard lock(probe_.mutex);
      ++probe_.shows;
      probe_.changed.notify_all();
    };
    return l;
  }
  void at(std::chrono::milliseconds ms, std::function<void()> f) {
    sim::run_at(t0_ + ms, std::move(f));
  }
  static std::optional<sim::WindowState> main_window() {
    for (os::window::WindowId id : sim::windows())
      if (auto w = sim::window(id); w && w->title == "Vorlane") return w;
    return std::nullopt;
  }
  void send(ShellEvent::Kind kind) {
    probe_.services->send(AppEvent{ShellEvent{kind, {}}});
    probe_.services->wake();
  }
  // The real executable launched beside this run; its exit status.
  int second_launch(std::vector<std::string> args) {
    args.insert(args.begin(), VORLANE_EXECUTABLE);
    platform_test::ChildProcess child(args, env());
    if (!child.started()) return -1;
    child.close_stdin();
    return child.wait();
  }
  // Waits (bounded) for the listener to have queued `n` shows.
  bool shows_reach(int n) {
    std::unique_lock lock(probe_.mutex);
    return probe_.changed.wait_for(lock, 20s, [&] { return probe_.shows >= n; });
  }
  std::map<std::string, std::string> env() const {
    return {{"XDG_RUNTIME_DIR", (dir_.path() / "runtime").string()},
            {"XDG_CONFIG_HOME", dir_.path().string()},
            {"XDG_DATA_HOME", dir_.path().string()},
            {"HOME", dir_.path().string()}};
  }

  base::testing::TempDir dir_;
  Probe probe_;
  os::window::Instant t0_;
};

TEST_F(LiveEntry, ASecondLaunchShowsTheFirstWindowAndClosingOnlyHidesIt) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", (dir_.path() / "runtime").string());
  std::vector<std::string> seen;
  auto note = [&](const char* when) {
    auto w = main_window();
    seen.push_back(std::string(when) + (w && w->visible ? " shown" : " hidden"));
  };
  at(100ms, [&] { note("start"); });
  at(150ms, [&] { sim::request_close(main_window()->id); });
  at(200ms, [&] {
    note("closed");
    EXPECT_EQ(second_launch({}), 0);
    EXPECT_EQ(second_launch({"--frames", "1"}), 0);  // a headless run: it renders nothing
    EXPECT_TRUE(shows_reach(2));
  });
  at(300ms, [&] { note("relaunched"); });
  at(350ms, [&] { sim::request_close(main_window()->id); });
  at(400ms, [&] {
    note("closed again");
    send(ShellEvent::Kind::Open);
  });
  at(500ms, [&] {
    note("menu open");
    send(ShellEvent::Kind::Quit);
  });
  EXPECT_EQ(run(launch(false)), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"start shown", "closed hidden", "relaunched shown",
                                            "closed again hidden", "menu open shown"}));
  EXPECT_EQ(probe_.shows, 2);
  EXPECT_FALSE(main_window() && main_window()->visible && !main_window()->closed);
}

// A snapshot asked while the application runs: the headless run claims the single instance
// first, so it asks the running one to show its (hidden) window, exits well and draws nothing.
TEST_F(LiveEntry, ASnapshotWhileRunningShowsTheRunningWindowAndWritesNothing) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", (dir_.path() / "runtime").string());
  const fs::path snap = dir_.path() / "main.png", tree = dir_.path() / "t.json";
  bool hidden = false, shown = false;
  at(100ms, [&] { sim::request_close(main_window()->id); });
  at(200ms, [&] {
    hidden = !main_window()->visible;
    EXPECT_EQ(second_launch({"--snap", snap.string(), "--tree", tree.string()}), 0);
    EXPECT_TRUE(shows_reach(1));
  });
  at(300ms, [&] {
    shown = main_window()->visible;
    send(ShellEvent::Kind::Quit);
  });
  EXPECT_EQ(run(launch(false)), 0);
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(shown);
  EXPECT_EQ(probe_.shows, 1);
  EXPECT_FALSE(fs::exists(snap));
  EXPECT_FALSE(fs::exists(tree));
}

TEST_F(LiveEntry, WithKeepInDockOffTheCloseTakesTheDockIconAway) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", (dir_.path() / "runtime").string());
  api::SettingsUpdate off;
  off.keep_in_dock_on_close = false;
  ASSERT_TRUE(g_mock->save_settings(off));
  using os::appkit::ActivationPolicy;
  std::vector<ActivationPolicy> policies;
  auto policy = [] { return os::appkit::NSApplication::shared().activation_policy(); };
  at(100ms, [&] { policies.push_back(policy()); });
  at(150ms, [&] { sim::request_close(main_window()->id); });
  at(250ms, [&] {
    policies.push_back(policy());
    EXPECT_FALSE(main_window()->visible);
    send(ShellEvent::Kind::Open);
  });
  at(350ms, [&] {
    policies.push_back(policy());
    EXPECT_TRUE(main_window()->visible);
    send(ShellEvent::Kind::Quit);
  });
  EXPECT_EQ(run(launch(true)), 0);
  EXPECT_EQ(policies,
            (std::vector<ActivationPolicy>{ActivationPolicy::Regular, ActivationPolicy::Accessory,
                                           ActivationPolicy::Regular}));
}

TEST_F(LiveEntry, WithoutAMenuBarItemTheCloseQuits) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", (dir_.path() / "runtime").string());
  api::SettingsUpdate off;
  off.keep_in_dock_on_close = false;
  ASSERT_TRUE(g_mock->save_settings(off));
  bool after = false;
  at(150ms, [&] { sim::request_close(main_window()->id); });
  at(5000ms, [&] { after = true; });
  EXPECT_EQ(run(launch(false)), 0);
  EXPECT_FALSE(after);  // the loop ended at the close, before its later step
}

// A recording's snapshot and its levels, which only the heads-up display shows, leave the main
// window's frames as they were; a change of what the window shows (a failed link's message)
// still draws it. Each step waits for the window to rest: looks 100 ms apart that saw the same
// frames for most of a second (start-up, and the panel coming in with the recording, draw it).
TEST_F(LiveEntry, ARecordingsLevelsLeaveTheMainWindowUndrawnAndARealChangeDrawsIt) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", (dir_.path() / "runtime").string());
  auto frames = [] { return main_window() ? main_window()->frames_shown : 0u; };
  enum class Phase { StartUp, Recording, Levels, Changed, Done } phase = Phase::StartUp;
  constexpr int kLevels = 20, kRestLooks = 8;
  int levels = 0;
  uint32_t seen = 0, before = 0, during = 0, after_change = 0;
  int still = 0;  // looks in a row that saw the same frames
  for (int step = 1; step <= 200; ++step)
    at(step * 100ms, [&, step] {
      const uint32_t now = frames();
      still = now == seen && now > 0 ? still + 1 : 0;
      seen = now;
      const bool rest = still >= kRestLooks;
      if (rest) still = 0;
      switch (phase) {
        case Phase::StartUp:
          if (!rest) return;
          {
            api::EngineSnapshot recording = g_mock->engine_snapshot();
            recording.is_recording = true;
            g_mock->publish(api::Event{api::Event::Snapshot{recording}});
          }
          phase = Phase::Recording;
          return;
        case Phase::Recording:
          if (!rest) return;
          before = now;
          phase = Phase::Levels;
          [[fallthrough]];
        case Phase::Levels:
          if (levels < kLevels) {
            g_mock->publish(api::Event{api::Event::Level{0.04f * ++levels}});
            return;
          }
          during = now;
          probe_.services->send(
              AppEvent{AppEvent::ExternalOpened{std::unexpected(std::string("no browser"))}});
          probe_.services->wake();
          phase = Phase::Changed;
          return;
        case Phase::Changed:
          after_change = now;
          send(ShellEvent::Kind::Quit);
          phase = Phase::Done;
          return;
        case Phase::Done:
          return;
      }
    });
  EXPECT_EQ(run(launch(false)), 0);
  ASSERT_EQ(phase, Phase::Done) << "the main window never came to rest";
  EXPECT_EQ(during, before) << "the recording's levels drew the main window";
  EXPECT_GT(after_change, during);
}

// One look at the simulated desktop: whether the hotkey is down and the panel on screen, with
// when it was taken and how many frames each window had shown by then.
struct Look {
  bool held = false, shown = false;
  std::chrono::steady_clock::time_point at{};
  uint32_t panel_frames = 0, main_frames = 0;
  bool same_state(const Look& o) const { return held == o.held && shown == o.shown; }
};

// The live entry with a desktop script (its backend, hotkey and engine, as the executable runs
// them): Right Ctrl held over recorded speech shows the heads-up display's panel, whose bars
// keep moving on the display's ticks while the main window, which shows nothing of the
// recording, draws nothing; the panel is hidden again once the hotkey is up and the dictation
// has ended.
TEST_F(LiveEntry, TheHeadsUpDisplayShowsAndAnimatesWhileTheHotkeyIsHeld) {
  const fs::path script = dir_.path() / "desktop.json";
  const std::string speech =
      (fs::path(VORLANE_SOURCE_DIR) / "core" / "tests" / "stt" / "fixtures" / "speech.wav")
          .string();
  // The test presses and lets go itself, and quits once the panel is gone; the script's quit
  // only ends a run that went wrong.
  std::ofstream(script) << R"({"microphone": {"wav": ")" << speech << R"("},
    "quit_after_ms": 90000})";
  ScopedEnv runtime("XDG_RUNTIME_DIR", (dir_.path() / "runtime").string());
  ScopedEnv config("XDG_CONFIG_HOME", (dir_.path() / "config").string());
  ScopedEnv data("XDG_DATA_HOME", (dir_.path() / "data").string());
  ScopedEnv named("VORLANE_SIM_SCRIPT", script.string());
  ScopedEnv model("VORLANE_PARAKEET_MODEL_DIR",
                  (fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal").string());

  // Looks taken every 10 ms of real time, on a thread of their own: the microphone and the
  // display's ticks run in real time. Whether Right Ctrl (key code 62) is down and whether the
  // panel is on screen.
  auto look = [] {
    Look l{os::cg::sim::key_state(os::cg::EventSourceStateId::HidSystemState, 62), false,
           std::chrono::steady_clock::now()};
    for (os::window::WindowId id : sim::windows()) {
      const std::optional<sim::WindowState> w = sim::glance(id);
      if (!w) continue;
      if (w->title == "vorlane-hud") {
        l.shown = w->visible && !w->closed;
        l.panel_frames = w->frames_shown;
      } else if (w->title == "Vorlane") {
        l.main_frames = w->frames_shown;
      }
    }
    return l;
  };
  // The key goes down through the simulated keyboard once the main window has shown its first
  // frames and then drawn nothing for a second (its first animations over, on a busy machine
  // too; at most 30 s in), up 3 s later; the run quits once the panel has gone after that.
  std::mutex handle_mutex;
  std::optional<quon::app::AppHandle> handle;
  std::vector<Look> looks;
  std::atomic<bool> ended = false;
  std::thread looker([&] {
    using Clock = std::chrono::steady_clock;
    enum class Step { Settling, Held, Released, Quit } step = Step::Settling;
    Clock::time_point since = Clock::now(), pressed{}, released{};
    uint32_t frames = 0;
    while (!ended.load()) {
      const Look l = look();
      looks.push_back(l);
      if (step == Step::Settling && l.main_frames != frames) {
        frames = l.main_frames;
        since = l.at;
      } else if (step == Step::Settling &&
                 ((frames > 0 && l.at - since >= 1s) || l.at - looks.front().at >= 30s)) {
        os::sim::hid::key_down(62);
        pressed = l.at;
        step = Step::Held;
      } else if (step == Step::Held && l.at - pressed >= 3s) {
        os::sim::hid::key_up(62);
        released = l.at;
        step = Step::Released;
      } else if (step == Step::Released && !l.shown && l.at - released >= 500ms) {
        std::lock_guard lock(handle_mutex);
        if (handle) handle->quit();
        step = Step::Quit;
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  // The loop keeps its default idle wait: a short one would end the run while the desktop lies
  // still before the press.
  Launch launch;
  launch.args = std::vector<std::string>{};
  launch.on_handle = [&](quon::app::AppHandle h) {
    std::lock_guard lock(handle_mutex);
    handle = h;
  };
  EXPECT_EQ(run(std::move(launch)), 0);
  ended = true;
  looker.join();
  looks.push_back(look());

  // The looks with repeats folded: hidden before the press, shown while held, hidden at the end.
  std::vector<Look> runs;
  for (const Look& l : looks)
    if (runs.empty() || !runs.back().same_state(l)) runs.push_back(l);
  std::string seen;
  for (const Look& l : runs)
    seen += std::string(l.held ? "held" : "up") + (l.shown ? "+shown " : " ");
  SCOPED_TRACE(seen);
  ASSERT_FALSE(runs.empty());
  EXPECT_TRUE(runs.back().same_state(Look{false, false}));
  const auto first_held =
      std::find_if(runs.begin(), runs.end(), [](const Look& l) { return l.held; });
  EXPECT_EQ(std::find_if(runs.begin(), first_held, [](const Look& l) { return l.shown; }),
            first_held)
      << "the panel showed before the hotkey went down";

  // The span held with the panel on screen, less its first half second (the panel's entry, and
  // the main window's frames for the recording's start).
  std::vector<Look> held;
  for (const Look& l : looks)
    if (l.held && l.shown) held.push_back(l);
  ASSERT_FALSE(held.empty()) << "the panel never showed while the hotkey was held";
  std::erase_if(held, [&](const Look& l) { return l.at < held.front().at + 500ms; });
  ASSERT_GE(held.size(), 2u);
  const double seconds = std::chrono::duration<double>(held.back().at - held.front().at).count();
  ASSERT_GT(seconds, 1.0) << "the hotkey was held for a moment only";
  const uint32_t panel = held.back().panel_frames - held.front().panel_frames;
  // The bars move on every tick of the 60 Hz display; 10 a second leaves room for a loaded
  // machine and still fails a panel that draws only when something else wakes the loop.
  EXPECT_GE(panel, uint32_t(10 * seconds)) << panel << " frames in " << seconds << " s";
  EXPECT_EQ(held.back().main_frames, held.front().main_frames)
      << "the main window drew while only the panel changed";
}

// A headless run from the command line builds its state over the mock backend: it writes no
// settings file, starts no engine and ends well; the instance it claimed is free afterwards.
TEST_F(LiveEntry, AHeadlessRunUsesTheMockBackendAndLeavesNoSettings) {
  for (int i = 0; i < 2; ++i) {
    // Standard error joined to the output.
    std::vector<std::string> args = {"/bin/sh",          "-c",       "exec \"$0\" \"$@\" 2>&1",
                                     VORLANE_EXECUTABLE, "--frames", "2"};
    platform_test::ChildProcess child(args, env());
    ASSERT_TRUE(child.started());
    child.close_stdin();
    std::string output;
    while (auto line = child.read_line(20s))
      output += *line + "\n";
    EXPECT_EQ(child.wait(), 0) << output;
    EXPECT_EQ(output.find("Config created"), std::string::npos) << output;
    EXPECT_EQ(output.find("[local-stt]"), std::string::npos) << output;
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "vorlane" / "config.toml"));
}

}  // namespace entry_test
}  // namespace vorlane::app
