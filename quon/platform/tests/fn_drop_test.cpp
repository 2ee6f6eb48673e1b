// The fn key's watcher over windows of the simulated desktop.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "os/appkit/event_monitor.h"
#include "os/appkit/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/platform/fn_key.h"

namespace quon::platform {
namespace {

using os::appkit::EventType;
using os::appkit::NSEvent;

// Runs `body` once the loop has made two windows of 300 × 400 points.
class Windows : public os::window::Handler {
 public:
  std::function<void(os::window::Window&, os::window::Window&)> body;
  void resumed(os::window::ActiveLoop& loop) override {
    auto a = loop.create_window({.inner_size = os::window::Size{300, 400}});
    auto b = loop.create_window({.inner_size = os::window::Size{300, 400}});
    ASSERT_TRUE(a && b);
    body(**a, **b);
    loop.exit();
  }
  void window_event(os::window::ActiveLoop&, os::window::WindowId,
                    os::window::WindowEvent) override {}
};

class InputProbes : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }

  void with_windows(std::function<void(os::window::Window&, os::window::Window&)> body) {
    auto loop = os::window::EventLoop::create({});
    ASSERT_TRUE(loop);
    Windows w;
    w.body = std::move(body);
    loop->run(w);
  }
};

// A flags-changed event of the window's: the key and whether the fn bit is set among others.
NSEvent flags(const os::window::Window& w, uint16_t key, bool fn) {
  const uint64_t shift = 1ull << 17;
  return {EventType::FlagsChanged, 0, key,
          shift | (fn ? os::appkit::kEventModifierFlagFunction : 0), w.ns_window()->window_number};
}

TEST_F(InputProbes, TheFnKeyNotesItsOwnWindowsTransitionsOldestFirst) {
  with_windows([](os::window::Window& a, os::window::Window& b) {
    std::optional<FnKey> fn = FnKey::create(a);
    ASSERT_TRUE(fn);
    using os::appkit::kVkFunction;
    for (const NSEvent& e : {flags(a, kVkFunction, true), flags(b, kVkFunction, true),
                             flags(a, kVkFunction, false), flags(a, 56, true),  // shift, not fn
                             flags(a, kVkFunction, true), flags(a, kVkFunction, false)}) {
      const auto passed = os::appkit::sim::receive_event(e);
      ASSERT_TRUE(passed);
      EXPECT_EQ(passed->modifier_flags, e.modifier_flags) << "the event goes on unchanged";
    }
    EXPECT_EQ(fn->take(), (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(fn->take().empty());
    std::optional<FnKey> moved = std::move(fn);
    fn.reset();
    EXPECT_EQ(os::appkit::sim::local_monitor_count(), 1u) << "the moved watcher keeps it";
    moved.reset();
    EXPECT_EQ(os::appkit::sim::local_monitor_count(), 0u);
  });
}

TEST_F(InputProbes, NoFnKeyWithoutAViewInTheWindowOrAMonitor) {
  with_windows([](os::window::Window& a, os::window::Window& b) {
    os::appkit::sim::fail_next_monitors(1);
    EXPECT_FALSE(FnKey::create(a));
    b.ns_window()->content_view =
        std::make_shared<os::appkit::NSView>(os::appkit::content_view_class());
    EXPECT_FALSE(FnKey::create(b));
    b.ns_window()->content_view.reset();
    EXPECT_FALSE(FnKey::create(b));
    EXPECT_EQ(os::appkit::sim::local_monitor_count(), 0u);
  });
}

}  // namespace
}  // namespace quon::platform
