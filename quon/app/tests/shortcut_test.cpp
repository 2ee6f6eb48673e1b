// Global shortcuts in a live run: the application's shortcuts fire through the hot-key service
// beside the desktop application's own hotkey, each hearing only its own hot key; a shortcut
// reported from another thread runs once, on the main thread; the registration ends with the
// window.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "apps/desktop/platform/hotkeys.h"
#include "os/carbon/hotkey.h"
#include "os/carbon/sim.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"

namespace quon::app {
namespace shortcut_test {
namespace {

namespace sim = os::window::sim;
namespace hk = os::carbon::sim;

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
  app.shortcut("alt+F5", [](Doc& d, Tx&) {
    ++d.fired;
    d.threads.push_back(std::this_thread::get_id());
    return true;
  });
  return app;
}

uint32_t id_of(std::string_view chord) {
  return os::carbon::parse_hotkey(chord)->id;
}

bool registered(std::string_view chord) {
  const auto all = hk::registered();
  return std::any_of(all.begin(), all.end(),
                     [&](const os::carbon::HotKey& k) { return k.id == id_of(chord); });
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

TEST_F(Shortcuts, FireBesideTheDesktopHotkeyEachRemovableAlone) {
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
  const uint32_t desktop_id = id_of("control+shift+KeyD");
  auto desktop_presses = [log] {
    std::lock_guard lock(log->mutex);
    return log->events.size();
  };

  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  bool both_registered = false;
  size_t presses_at_50 = 0, presses_at_150 = 0;
  int fired_at_100 = -1, fired_at_200 = -1;
  at(40, [&] { both_registered = registered("alt+F5") && registered("control+shift+KeyD"); });
  at(50, [&] {
    hk::activate(desktop_id, os::carbon::HotKeyState::Pressed);
    hk::activate(id_of("alt+F5"), os::carbon::HotKeyState::Pressed);
  });
  at(60, [&] { presses_at_50 = desktop_presses(); });
  read_at(100, handle, fired_at_100);
  // The desktop's hotkey goes; the framework's shortcut keeps firing, and the desktop hears
  // nothing more.
  at(120, [&] { desktop.reset(); });
  at(130, [&] {
    hk::activate(id_of("alt+F5"), os::carbon::HotKeyState::Pressed);
    hk::activate(desktop_id, os::carbon::HotKeyState::Pressed);
  });
  at(150, [&] { presses_at_150 = desktop_presses(); });
  read_at(200, handle, fired_at_200);
  at(250, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());

  EXPECT_TRUE(both_registered);
  EXPECT_EQ(presses_at_50, 1u);
  EXPECT_EQ(fired_at_100, 1);
  EXPECT_EQ(presses_at_150, 1u) << "the dropped hotkey heard a later activation";
  EXPECT_EQ(fired_at_200, 2);
  EXPECT_FALSE(registered("alt+F5")) << "the window's registration ended with it";
}

TEST_F(Shortcuts, ReportedFromAnotherThreadRunsOnceOnTheMainThread) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  const std::thread::id main_thread = std::this_thread::get_id();
  at(50, [] {
    std::thread([] {
      hk::activate(id_of("alt+F5"), os::carbon::HotKeyState::Pressed);
      hk::activate(id_of("alt+F5"), os::carbon::HotKeyState::Released);  // not a press
    }).join();
  });
  std::vector<std::thread::id> threads;
  at(100, [&] {
    handle.with([&threads](Doc& d, Tx&) {
      threads = d.threads;
      return false;
    });
  });
  at(150, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_EQ(threads, std::vector<std::thread::id>{main_thread});
}

}  // namespace
}  // namespace shortcut_test
}  // namespace quon::app
