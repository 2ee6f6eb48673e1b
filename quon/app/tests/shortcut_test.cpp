// Global shortcuts in a live run: the application's chord pressed on the keyboard runs its
// callback on the main thread, beside the desktop application's own hotkey, each hearing only
// its own hot key; a press requested from another thread waits for the event loop's drain and
// runs once, on the main thread; the hot keys go when the event loop ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "apps/desktop/platform/hotkeys.h"
#include "base/testing/eventually.h"
#include "os/carbon/hotkey.h"
#include "os/carbon/sim.h"
#include "os/cg/key_codes.h"
#include "os/sim/hid.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"

namespace quon::app {
namespace shortcut_test {
namespace {

namespace sim = os::window::sim;
namespace hk = os::carbon::sim;
namespace key = os::cg::key;

struct Doc {
  int fired = 0;
  std::vector<std::thread::id> threads;
};

Doc init_doc() {
  return {};
}
El doc_view(const Doc&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full();
}

App<Doc> doc_app() {
  App<Doc> app = testing::doc_app(init_doc, doc_view);
  app.shortcut("alt+f5", [](Doc& d, Tx&) {
    ++d.fired;
    d.threads.push_back(std::this_thread::get_id());
    return true;
  });
  return app;
}

// Option+F5 on the keyboard.
void press_option_f5() {
  os::sim::hid::key_down(key::kOption);
  os::sim::hid::key_down(key::kFunctions[4]);
  os::sim::hid::key_up(key::kFunctions[4]);
  os::sim::hid::key_up(key::kOption);
}

bool option_f5_registered() {
  const auto all = hk::event_hot_keys();
  return std::any_of(all.begin(), all.end(), [](const hk::EventHotKey& k) {
    return k.key_code == key::kFunctions[4] && k.modifiers == os::carbon::kOptionKey;
  });
}

class Shortcuts : public testing::DeskTest {
 protected:
  // Reads the application state at a stepped time.
  void read_at(int ms, AppHandle& handle, int& fired) {
    at(ms, [&handle, &fired] {
      handle.with([&fired](Doc& d, Tx&) {
        fired = d.fired;
        return false;
      });
    });
  }
};

TEST_F(Shortcuts, FireBesideTheDesktopHotkeyEachHearingOnlyItsOwn) {
  struct Log {
    std::mutex mutex;
    std::vector<vorlane::hotkeys::HotkeyEvent> events;
  };
  auto log = std::make_shared<Log>();
  auto started = vorlane::hotkeys::Hotkeys::start(
      [log](vorlane::hotkeys::HotkeyEvent e) {
        std::lock_guard lock(log->mutex);
        log->events.push_back(e);
      },
      nullptr);
  ASSERT_TRUE(started) << started.error();
  std::optional<vorlane::hotkeys::Hotkeys> desktop(std::move(*started));
  ASSERT_TRUE(desktop->configure("hold", "Ctrl + Shift + D"));
  const uint32_t desktop_id = os::carbon::parse_hotkey("control+shift+KeyD")->id;
  auto desktop_events = [log] {
    std::lock_guard lock(log->mutex);
    return log->events.size();
  };

  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  bool registered = false;
  size_t desktop_at_60 = 9, desktop_at_110 = 9;
  int fired_at_60 = -1, fired_at_110 = -1, fired_at_200 = -1;
  at(40, [&] { registered = option_f5_registered(); });
  at(50, press_option_f5);
  at(55, [&] { desktop_at_60 = desktop_events(); });
  read_at(60, handle, fired_at_60);
  at(100, [&] { hk::activate(desktop_id, os::carbon::HotKeyState::Pressed); });
  at(105, [&] { desktop_at_110 = desktop_events(); });
  read_at(110, handle, fired_at_110);
  // The desktop's hotkey goes; the framework's shortcut keeps firing.
  at(120, [&] { desktop.reset(); });
  at(130, press_option_f5);
  read_at(200, handle, fired_at_200);
  at(250, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());

  EXPECT_TRUE(registered);
  EXPECT_EQ(fired_at_60, 1);
  EXPECT_EQ(desktop_at_60, 0u) << "the desktop heard the framework's chord";
  EXPECT_EQ(desktop_at_110, 1u);
  EXPECT_EQ(fired_at_110, 1) << "the framework heard the desktop's hotkey";
  EXPECT_EQ(fired_at_200, 2);
  EXPECT_FALSE(option_f5_registered()) << "the hot key outlived the event loop";
  EXPECT_EQ(hk::event_handlers(), 0u);
}

TEST_F(Shortcuts, PressFromAnotherThreadWaitsForTheLoopAndRunsOnceOnTheMainThread) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  const std::shared_ptr<platform::shortcuts::Control> control = app.shared->shortcuts->control();
  const std::thread::id main_thread = std::this_thread::get_id();
  std::expected<void, element::ShortcutError> pressed = std::unexpected(element::ShortcutError{});
  std::thread worker;
  std::atomic<bool> answered = false;
  at(50, [&] {
    worker = std::thread([&] {
      pressed = platform::service::trigger(*control, *element::Shortcut::from_str("alt+f5"));
      answered.store(true);
    });
  });
  // The loop steps a simulated clock: wait here until the worker's request is queued (or, on a
  // busy machine, already answered by a drain before this step), then make sure a pass follows
  // that drains it. A request that never arrives fails here; the loop's end answers the worker.
  at(60, [&] {
    EXPECT_TRUE(base::testing::eventually([&] {
      std::lock_guard lock(control->mutex);
      return !control->pending.empty() || answered.load();
    })) << "the worker's press was neither queued nor answered";
  });
  at(100, [&] { handle.with([](Doc&, Tx&) { return false; }); });
  std::vector<std::thread::id> threads;
  at(150, [&] {
    handle.with([&threads](Doc& d, Tx&) {
      threads = d.threads;
      return false;
    });
  });
  at(200, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  worker.join();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(threads, std::vector<std::thread::id>{main_thread});
}

}  // namespace
}  // namespace shortcut_test
}  // namespace quon::app
