// Scroll physics checked against scipy's integration of the same differential equations, and
// the limits, glides and guards of the scroll step over a small table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/touch.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::scroll {
namespace physics_test {
namespace {

constexpr float kFrame = 1.0f / 60;

bool have_oracle() {
  return std::filesystem::exists("/usr/bin/python3") &&
         std::system("/usr/bin/python3 -c 'import scipy' >/dev/null 2>&1") == 0;
}

struct Sample {
  double x = 0, v = 0;
};
struct Oracle {
  std::vector<Sample> frames;  // after frame 1, 2, ...
  double stop = 0;             // fling: when the velocity falls to 1 pt/s
};

Oracle oracle(const char* mode, double x0, double v0, int frames) {
  const std::string cmd =
      fmt::format("/usr/bin/python3 {}/quon/runtime/scroll/tests/physics_oracle.py {} {} {} {} {}",
                  VORLANE_SOURCE_DIR, mode, x0, v0, double(kFrame), frames);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> py(popen(cmd.c_str(), "r"), pclose);
  Oracle o;
  char line[256];
  while (py && std::fgets(line, sizeof line, py.get())) {
    Sample s;
    if (std::sscanf(line, "stop %lf", &o.stop) == 1) continue;
    if (std::sscanf(line, "%lf %lf", &s.x, &s.v) == 2) o.frames.push_back(s);
  }
  return o;
}

// A 200-point viewport over content `extent` points taller than it.
class Physics : public testing::TableTest {
 protected:
  Physics() {
    view = add("list");
    content = add("list/content", view);
    cold(view).scroll_viewport = 0;
    cold(view).scroll_mode = element::ScrollAxes::Vertical;
    rt.nodes[view].abs = {0, 0, 400, 200};
    mount(view);
    mount(content);
    extent(10000);
  }
  void extent(float e) { rt.nodes[content].abs = {0, 0, 400, 200 + e}; }
  ScrollState& state() { return scroll::own(rt).scrolls[rt.nodes[view].id]; }
  void release_pan() {
    input::own(rt).touch.pan_node = rt.nodes[view].id;
    input::own(rt).touch.pan_axis = input::PanAxis::Vertical;
    input::own(rt).touch.pan_touching = false;
  }
  uint32_t view = 0, content = 0;
};

TEST_F(Physics, AFlingDecaysAsTheIntegratedMomentumAndStopsAtOnePointPerSecond) {
  if (!have_oracle()) GTEST_SKIP() << "python3 with scipy is the oracle";
  const Oracle want = oracle("fling", 0, 1000, 240);
  ASSERT_EQ(want.frames.size(), 240u);
  state().velocity_y = 1000;
  // e = e^(-2.002 dt) and each frame's travel are f32: 1 - e carries a relative error of about
  // 2e-6, which over 500 pt of travel is 1e-3 pt; the velocity compounds 6e-8 per frame.
  constexpr double kTravel = 5e-3, kSpeed = 5e-5;
  int stopped = 0;
  for (int k = 0; k < 240 && !stopped; ++k) {
    const bool moving = step_scroll(rt, kFrame);
    if (state().velocity_y == 0) {
      stopped = k + 1;
      EXPECT_FALSE(moving);
      break;
    }
    EXPECT_NEAR(state().offset_y, want.frames[k].x, kTravel) << "frame " << k + 1;
    EXPECT_NEAR(state().velocity_y, want.frames[k].v, want.frames[k].v * kSpeed);
  }
  EXPECT_NEAR(want.frames[0].x, 16.39, 0.005);
  // The step after the first frame that ends at or below 1 pt/s drops the velocity.
  EXPECT_EQ(stopped, int(std::ceil(want.stop / double(kFrame))) + 1);
  EXPECT_NEAR(want.stop, 3.45, 0.005);
  const double travelled = want.frames[size_t(stopped) - 2].x;
  EXPECT_NEAR(state().offset_y, travelled, kTravel);
  EXPECT_NEAR(travelled, 499, 0.5);
}

TEST_F(Physics, APanReleasedPastTheTopSpringsBackAndSettlesExactlyOnTheEdge) {
  if (!have_oracle()) GTEST_SKIP() << "python3 with scipy is the oracle";
  const Oracle want = oracle("spring", -50, 0, 60);
  ASSERT_EQ(want.frames.size(), 60u);
  size_t settles = 0;
  while (settles < want.frames.size() &&
         !(std::fabs(want.frames[settles].x) < 0.1 && std::fabs(want.frames[settles].v) < 1))
    ++settles;
  ++settles;
  EXPECT_EQ(settles, 38u);

  release_pan();
  state().offset_y = -50;
  for (size_t k = 1; k <= settles; ++k) {
    const bool moving = step_scroll(rt, kFrame);
    if (k < settles) {
      // The velocity is kept in f32 between steps: 6e-8 of at most 500 pt/s per frame.
      EXPECT_NEAR(state().offset_y, want.frames[k - 1].x, 1e-4) << "frame " << k;
      EXPECT_TRUE(moving) << "frame " << k;
    } else {
      EXPECT_EQ(state().offset_y, 0);
      EXPECT_EQ(state().velocity_y, 0);
      EXPECT_FALSE(moving);
      EXPECT_EQ(rt.input_state.touch.pan_axis, input::PanAxis::None) << "the pan is over";
    }
  }
}

TEST_F(Physics, MomentumStopsAtTheEdgesWithoutOvershoot) {
  struct Case {
    const char* name;
    double offset;
    float velocity;
    double ends;
  };
  const Case cases[] = {{"bottom", 95, 1000, 100},
                        {"top", 5, -1000, 0},
                        {"exactly 1 pt/s is dropped", 50, 1, 50},
                        {"just faster moves", 50, 1.5f,
                         50.0 + double((1 - std::exp(-2.002f * kFrame)) * 1.5f / 2.002f)}};
  extent(100);
  for (const Case& c : cases) {
    state() = {};
    state().offset_y = c.offset;
    state().velocity_y = c.velocity;
    step_scroll(rt, kFrame);
    EXPECT_NEAR(state().offset_y, c.ends, 1e-6) << c.name;
    if (c.ends == 0 || c.ends == 100 || c.velocity == 1) {
      EXPECT_EQ(state().velocity_y, 0) << c.name;
      EXPECT_FALSE(state().moving && c.velocity == 1) << c.name;
    }
  }
}

TEST(RubberBand, PastAnEdgeTheOffsetFollowsTheClosedFormInDoubles) {
  struct Case {
    const char* name;
    double target, largest, shows;
  };
  // 600 points past an edge shows 600 * 0.55 / (600 * 0.55 / 300 + 1) = 1100 / 7 past it, and
  // 300 / 0.55 points past it half the 300-point dimension. The tolerance is a few ulps of the
  // double sums; a factor rounded to f32 (0.55 + 1.2e-8) is off by more than 1e-6.
  const Case cases[] = {{"inside", 420.25, 1000, 420.25},
                        {"above the top", -600, 1000, -1100.0 / 7},
                        {"below the end", 1600, 1000, 1000 + 1100.0 / 7},
                        {"half the dimension", -300 / 0.55, 1000, -150},
                        {"no room", -600, -40, -1100.0 / 7}};
  for (const Case& c : cases)
    EXPECT_NEAR(input::rubber_band(c.target, c.largest), c.shows, 1e-11) << c.name;
}

TEST_F(Physics, ABothWaysViewportMovedByHorizontalMomentumAloneIsMoving) {
  struct Case {
    const char* name;
    double offset_x;
    float velocity_x;
  };
  // Each step leaves the velocity at or below 1 pt/s: at the edge or by decay.
  const Case cases[] = {{"strikes the right edge", 995, 1000}, {"decays to a stop", 50, 1.01f}};
  cold(view).scroll_mode = element::ScrollAxes::Both;
  rt.nodes[content].abs = {0, 0, 1400, 900};
  for (const Case& c : cases) {
    state() = {};
    state().offset_x = c.offset_x;
    state().velocity_x = c.velocity_x;
    step_scroll(rt, kFrame);
    EXPECT_LE(std::fabs(state().velocity_x), 1) << c.name;
    EXPECT_GT(state().offset_x, c.offset_x) << c.name;
    EXPECT_TRUE(state().moving) << c.name;
    EXPECT_TRUE(state().moved) << c.name;
  }
}

TEST_F(Physics, NonFiniteMotionIsDroppedAndZeroTimeStepsKeepTheVelocity) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    double offset;
    float velocity;
    float dt;
    double offset_after;
    float velocity_after;
  };
  const Case cases[] = {
      {"NaN velocity", 40, std::numeric_limits<float>::quiet_NaN(), kFrame, 40, 0},
      {"infinite velocity", 40, kInf, kFrame, 40, 0},
      {"NaN offset", kNan, 300, kFrame, 0, 0},
      {"infinite offset", double(kInf), 0, 0, 0, 0},
      // The turn re-steps with no time after a layout change: a fling from an edge survives.
      {"fling from the top, no time", 0, 500, 0, 0, 500},
      {"fling up from the end, no time", 100, -500, 0, 100, -500},
  };
  extent(100);
  for (const Case& c : cases) {
    state() = {};
    state().offset_y = c.offset;
    state().velocity_y = c.velocity;
    step_scroll(rt, c.dt);
    EXPECT_EQ(state().offset_y, c.offset_after) << c.name;
    EXPECT_EQ(state().velocity_y, c.velocity_after) << c.name;
  }
  // The kept fling moves on the next real step.
  state() = {};
  state().velocity_y = 500;
  step_scroll(rt, 0);
  step_scroll(rt, kFrame);
  EXPECT_GT(state().offset_y, 0);
  EXPECT_GT(state().velocity_y, 0);
}

TEST_F(Physics, GlidesEndExactlyOnTargetsLimitedToTheContent) {
  struct Case {
    const char* name;
    std::optional<double> target;
    double ends;
  };
  const Case cases[] = {{"inside", 60, 60}, {"beyond the end", 500, 100}, {"the bottom", {}, 100}};
  extent(100);
  for (const Case& c : cases) {
    state() = {};
    state().glide_y = 0.0f;
    state().target_y = c.target;
    int frames = 0;
    while (step_scroll(rt, kFrame) && frames < 120)
      ++frames;
    EXPECT_LT(frames, 120) << c.name;
    EXPECT_EQ(state().offset_y, c.ends) << c.name;
    EXPECT_FALSE(state().glide_y) << c.name;
    EXPECT_FALSE(state().target_y) << c.name;
  }
  // At the bottom with the target at or past it, a glide ends at once.
  state() = {};
  state().offset_y = 100;
  state().glide_y = 50.0f;
  EXPECT_FALSE(step_scroll(rt, kFrame));
  EXPECT_EQ(state().offset_y, 100);
  EXPECT_FALSE(state().glide_y);
}

TEST_F(Physics, AStepWithNoTimeFollowsShrunkContentAndLeavesAHorizontalViewportAtZero) {
  state().offset_y = 900;
  extent(300);
  EXPECT_FALSE(step_scroll(rt, 0));
  EXPECT_EQ(state().max_y, 300);
  EXPECT_EQ(state().offset_y, 300);
  extent(-50);  // smaller than the viewport
  step_scroll(rt, 0);
  EXPECT_EQ(state().max_y, 0);
  EXPECT_EQ(state().offset_y, 0);

  cold(view).scroll_mode = element::ScrollAxes::Horizontal;
  rt.nodes[content].abs = {0, 0, 1400, 900};
  state().offset_y = 30;
  state().velocity_x = 600;
  step_scroll(rt, kFrame);
  EXPECT_EQ(state().offset_y, 0);
  EXPECT_EQ(state().max_x, 1000);
  EXPECT_GT(state().offset_x, 0);
  EXPECT_EQ(max_scroll_x(rt, view), 1000);
}

}  // namespace
}  // namespace physics_test
}  // namespace quon::runtime::scroll
