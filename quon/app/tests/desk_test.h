// A simulated desktop for application tests: one 1600x1200 display at scale 2, reset around
// each test, and callbacks run at stepped times after the test's start.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>

#include "os/sim/sim.h"
#include "os/window/sim.h"

namespace quon::app::testing {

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
