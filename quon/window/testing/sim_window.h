// A runtime record in a simulated window: the desktop with two physical pixels per point, input
// sent at virtual times in points, and a run of the window over the record with the display
// refreshing.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/eventually.h"
#include "os/appkit/pasteboard.h"
#include "os/appkit/sim.h"
#include "os/cg/key_codes.h"
#include "os/cv/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/runtime/runtime.h"
#include "quon/window/host.h"

namespace quon::window::testing {

// A window made inside one run of `loop`, which then ends.
inline std::shared_ptr<os::window::Window> make_window(os::window::EventLoop& loop,
                                                       os::window::WindowAttributes attrs = {}) {
  struct Maker : os::window::Handler {
    os::window::WindowAttributes attrs;
    std::shared_ptr<os::window::Window> window;
    void resumed(os::window::ActiveLoop& l) override {
      if (auto made = l.create_window(attrs)) window = *made;
    }
    void window_event(os::window::ActiveLoop&, os::window::WindowId,
                      os::window::WindowEvent) override {}
    void about_to_wait(os::window::ActiveLoop& l) override { l.exit(); }
  } maker;
  maker.attrs = std::move(attrs);
  loop.run(maker);
  return maker.window;
}

// Runs the event loop with one window over the record, made from `settings`, until the desktop
// has nothing more to give.
template <class S>
void run_window(runtime::Runtime<S>& core, const WindowSettings& settings) {
  auto loop = os::window::EventLoop::create({});
  ASSERT_TRUE(loop);
  auto shared = std::make_shared<SharedState>();
  window::Setup setup = [&](os::window::ActiveLoop&, const std::vector<os::window::Monitor>&) {
    AnyWindowSpec any;
    any.key = settings.key;
    any.make = [&](const LoopContext& cx, bool, size_t slot) -> std::unique_ptr<AnyHost> {
      return std::make_unique<WindowHost>(settings, std::make_unique<CoreRuntime>(core), cx, slot,
                                          shared, WindowHandle(settings.key));
    };
    return std::vector{any};
  };
  Windows windows(setup, std::nullopt, loop->proxy());
  loop->run(windows);
}

class SimWindow : public ::testing::Test {
 protected:
  using ms = std::chrono::milliseconds;

  void SetUp() override {
    os::sim::reset();
    os::cv::sim::set_stepped(true);
    os::window::sim::set_displays({os::window::sim::Display{.size = {1600, 1200}, .scale = 2}});
    t0 = os::window::sim::now();
  }
  void TearDown() override { os::sim::reset(); }

  void send(ms at, os::window::WindowEvent e) {
    os::window::sim::send_at(t0 + at, 1, std::move(e));
  }
  // Points to physical pixels.
  void move(ms at, float x, float y) { send(at, os::window::event::CursorMoved{x * 2.0, y * 2.0}); }
  void button(ms at, bool pressed, os::window::MouseButton b = os::window::MouseButton::Left) {
    send(at, os::window::event::MouseInput{pressed, b});
  }
  void at(ms when, std::function<void()> f) { os::window::sim::run_at(t0 + when, std::move(f)); }
  // A primary click: the pointer moves there, the button goes down and up.
  void click(ms at, float x, float y) {
    move(at, x, y);
    button(at + ms(1), true);
    button(at + ms(10), false);
  }
  // Command-C around `at`.
  void command_c(ms at) {
    const os::window::Key k = os::window::Key::character("c");
    const uint16_t code = os::cg::key::kLetters['C' - 'A'];
    send(at - ms(5), os::window::event::ModifiersChanged{os::window::kSuper});
    send(at, os::window::sim::key(code, k, k, true, false));
    send(at + ms(4), os::window::sim::key(code, k, k, false, false));
    send(at + ms(6), os::window::event::ModifiersChanged{0});
  }
  // What the pasteboard holds once a copy has gone through (empty when nothing arrives).
  static std::string pasted(const std::string& want) {
    std::string got;
    base::testing::eventually([&] {
      for (const os::appkit::pasteboard::Item& i : os::appkit::sim::pasteboard::items())
        got = os::appkit::pasteboard::text_of(i).value_or("");
      return got == want;
    });
    return got;
  }

  // The display refreshes every 60th of a second until `until`.
  void refresh(ms until) {
    using namespace std::chrono_literals;
    for (auto t = 16'666'667ns; t < until; t += 16'666'667ns)
      os::window::sim::run_at(t0 + t, [] { os::cv::sim::step(1); });
  }

  // Runs a window of `size` points (200 x 150 unless given) until `until` over the record,
  // with the display refreshing.
  template <class S>
  void run(runtime::Runtime<S>& core, ms until, std::array<float, 2> size = {200, 150}) {
    refresh(until);
    WindowSettings settings;
    settings.key = "main";
    settings.requested_inner_size = {size[0], size[1]};
    run_window(core, settings);
  }

  os::window::Instant t0;
};

}  // namespace quon::window::testing
