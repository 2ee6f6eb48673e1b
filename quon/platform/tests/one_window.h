// One 300x200 window of the simulated desktop for the platform tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "os/window/sim.h"

namespace quon::platform::test_window {

// Runs `body` once the event loop has made the window, then ends the loop.
inline void with_window(std::function<void(os::window::Window&)> body) {
  class OneWindow : public os::window::Handler {
   public:
    std::function<void(os::window::Window&)> body;
    void resumed(os::window::ActiveLoop& loop) override {
      auto w = loop.create_window({.inner_size = os::window::Size{300, 200}});
      ASSERT_TRUE(w);
      body(**w);
      loop.exit();
    }
    void window_event(os::window::ActiveLoop&, os::window::WindowId,
                      os::window::WindowEvent) override {}
  };
  auto loop = os::window::EventLoop::create({});
  ASSERT_TRUE(loop);
  OneWindow w;
  w.body = std::move(body);
  loop->run(w);
}

}  // namespace quon::platform::test_window
