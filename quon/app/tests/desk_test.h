// A simulated desktop for application tests: one 1600x1200 display at scale 2, reset around
// each test, and callbacks run at stepped times after the test's start.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"

namespace quon::app::testing {

// A live application titled "Doc" with one 300x200 window, run without command-line options.
template <class S>
App<S> doc_app(S (*init)(), El (*view)(const S&, runtime::Cx&)) {
  AppSpec<S> spec;
  spec.title = "Doc";
  spec.init = init;
  spec.view = view;
  spec.size = {300, 200};
  App<S> app(spec);
  app.args = std::vector<std::string>{};
  return app;
}

class DeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    os::window::sim::set_displays({os::window::sim::Display{.size = {1600, 1200}, .scale = 2}});
    t0 = os::window::sim::now();
  }
  void TearDown() override { os::sim::reset(); }
  void at(int ms, std::function<void()> f) {
    os::window::sim::run_at(t0 + std::chrono::milliseconds(ms), std::move(f));
  }

  os::window::Instant t0;
};

}  // namespace quon::app::testing
