// Growth tracks: retargets, limits, rides and cuts, and the stepping of every mode at 240 Hz
// against its goal and its speed caps.
#include "quon/motion/growth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace quon::motion {
namespace {

const GrowthSettings kSettings{0.35f, 0, 24, 4, 60, 1};

GrowTrack track_at(float height) {
  return GrowTrack::make(height, 0.1f);
}

GrowOverride limit_of(float limit) {
  GrowOverride r;
  r.kind = 1;
  r.max_lead = 10;
  r.duration = 0.3f;
  r.limit = limit;
  return r;
}

TEST(GrowTrack, RetargetIgnoresChangesWithinATenThousandth) {
  GrowTrack t = track_at(50);
  t.retarget(50.00005f);
  EXPECT_EQ(t.target, 50);
  t.retarget(50.001f);
  EXPECT_FLOAT_EQ(t.target, 50.001f);
}

TEST(GrowTrack, RetargetFromRestRestartsTheSpeedRamp) {
  // A stiff spring, so that the speed limit alone decides each step.
  GrowTrack t = GrowTrack::make(40, 0.001f);
  t.elapsed = 3;
  t.retarget(100);
  EXPECT_EQ(t.elapsed, 0);
  t.step(kSettings, 0.01f, 0, false);
  EXPECT_NEAR(t.velocity, 112.5f, 1e-3f);
  for (int i = 1; i < 8; ++i) {
    float limit = 112.5f * std::exp(28.2f * i * GrowTrack::kStep);
    t.step(kSettings, 0.01f, 0, false);
    EXPECT_NEAR(t.velocity, std::min(limit, 14 * (100 - t.current) + 3), limit * 0.05f) << i;
  }
}

TEST(GrowTrack, OverrideLimitCutsShrinksAndRidesGrowthToTheLimit) {
  GrowTrack shrink = track_at(300);
  shrink.set_kind(false, false, limit_of(200));
  shrink.retarget(50);
  EXPECT_EQ(shrink.current, 200);
  EXPECT_EQ(shrink.span, 150);
  EXPECT_FALSE(shrink.ceiling_present);

  GrowTrack grow = track_at(150);
  grow.set_kind(false, false, limit_of(200));
  grow.retarget(400);
  ASSERT_TRUE(grow.ceiling_present);
  EXPECT_EQ(grow.ceiling, 200);
  float before = grow.current;
  int steps = 0;
  while (grow.ceiling_present && steps < 2400) {
    before = grow.current;
    grow.step(kSettings, 0.35f, 0, false);
    ++steps;
  }
  EXPECT_GT(before, 199);
  EXPECT_LE(before, 200);
  EXPECT_EQ(grow.current, 400);
  EXPECT_EQ(grow.velocity, 0);
}

TEST(GrowTrack, HideAboveCutsTheHeightAndLiftsTheContentByTheSameAmount) {
  GrowTrack t = track_at(100);
  t.retarget(40);
  t.hide_above(30);
  EXPECT_EQ(t.current, 70);
  EXPECT_FLOAT_EQ(t.lift(), 30);
  t.current = 80;  // the height returning eats into the lift one for one
  EXPECT_FLOAT_EQ(t.lift(), 20);
  // Never more than the distance to the target.
  GrowTrack u = track_at(100);
  u.retarget(90);
  u.hide_above(30);
  EXPECT_EQ(u.current, 90);
  EXPECT_FLOAT_EQ(u.lift(), 10);
}

TEST(GrowTrack, RideUpLiftsFromNowToTheRestAtTheCeiling) {
  GrowTrack t = track_at(0);
  t.retarget(100);
  t.ride_up(40);
  EXPECT_TRUE(t.ceiling_present);
  EXPECT_EQ(t.ceiling, 40);
  EXPECT_FLOAT_EQ(t.lift(), 0);
  t.current = 40;
  EXPECT_FLOAT_EQ(t.lift(), 60);
}

TEST(GrowTrack, AfterStreamingStopsTheStiffnessFloorRisesOverFifteenHundredths) {
  // With no push the stiffness is its floor k; a row at 10 pt behind the target accelerates by
  // k^2 x 10 from rest, so the first step's velocity shows k.
  for (float ramp : {0.0f, 0.075f, 0.15f, 0.3f}) {
    GrowTrack t = track_at(0);
    t.set_kind(false, false, GrowOverride{});
    t.streamed = true;
    t.target = 10;
    t.ramp = ramp - GrowTrack::kStep;
    t.step(kSettings, 0.35f, 0, false);
    float r = std::min(ramp / 0.15f, 1.0f);
    float k = 2.5f + 15.5f * r;
    float expected = std::max(k * k * 10 * GrowTrack::kStep, 8 * r);
    EXPECT_NEAR(t.velocity, expected, 1e-3f) << "ramp " << ramp;
  }
}

struct Mode {
  const char* name;
  bool streaming, scaled, override_spring;
  float bounce;
  bool tail;
};

// Random retargets stepped at 240 Hz in every mode: a growing row never passes its goal, a
// shrinking one never drops below it, every track comes to rest, and the rate-limited and
// streaming modes keep within their speed caps.
TEST(GrowTrack, EveryModeStopsAtItsGoalAndKeepsItsSpeedCaps) {
  const Mode modes[] = {
      {"rate-limited", false, false, false, 0, false},
      {"rate-limited bouncy", false, false, false, 0.4f, false},
      {"rate-limited tail", false, false, false, 0, true},
      {"scaled", false, true, false, 0.3f, false},
      {"override spring", false, false, true, 0.3f, false},
      {"streaming", true, false, false, 0, false},
      {"streaming tail", true, false, false, 0, true},
  };
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> height(0, 900);
  for (const Mode& m : modes) {
    GrowTrack t = track_at(0);
    GrowOverride o;
    if (m.override_spring) o = limit_of(std::numeric_limits<float>::infinity());
    o.bounce = m.bounce;
    t.set_kind(m.streaming, m.scaled, o);
    for (int round = 0; round < 40; ++round) {
      float goal = height(rng);
      t.retarget(goal);
      float start = t.current;
      bool growing = goal >= start;
      for (int i = 0; i < 240 * 6 && !(t.settled() && t.current == goal); ++i) {
        float remaining = goal - t.current;
        float speed = std::fabs(t.velocity);
        t.step(kSettings, 0.35f, m.bounce, m.tail);
        if (growing) {
          ASSERT_LE(t.current, goal) << m.name << " round " << round;
        } else {
          ASSERT_GE(t.current, goal) << m.name << " round " << round;
        }
        float cap = std::fabs(remaining) > 240 ? 960 : 690;
        if (m.tail) cap = 450;
        if (m.streaming && growing) {
          ASSERT_LE(t.velocity, std::min(cap, std::sqrt(12000 * remaining)) * 1.0001f) << m.name;
        } else if (!m.scaled && !m.override_spring) {
          // Above the cap of the distance left, the speed only falls, by 7.5 pt/s a step.
          ASSERT_LE(std::fabs(t.velocity), std::max(cap, speed - 7.5f) * 1.0001f) << m.name;
          ASSERT_LE(std::fabs(t.velocity), (m.tail ? 450 : 960) * 1.0001f) << m.name;
        }
      }
      ASSERT_EQ(t.current, goal) << m.name << " round " << round;
      ASSERT_EQ(t.velocity, 0) << m.name;
      if (m.streaming) t.set_kind(true, false, o);  // streaming goes on across rounds
    }
  }
}

// The spring of a step is a product (the row's duration, its floor and the duration scale, and
// for scaled tracks the square root of the distance): products beyond the spring's range of
// under 10000 s are clamped into it instead of stopping the process. Such springs hardly move.
TEST(GrowTrack, StepsWhoseSpringProductsLeaveTheSpringsRangeAreClampedIntoIt) {
  struct Case {
    const char* name;
    bool scaled;
    float min_duration, duration_scale, target;
  } cases[] = {
      {"a row of a million kilometres, scaled", true, 0.1f, 1, 1e12f},
      {"a floor of 9000 s scaled by 2", false, 9000, 2, 100},
      {"an infinite duration scale", false, 0.1f, std::numeric_limits<float>::infinity(), 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrowTrack t = GrowTrack::make(0, c.min_duration);
    t.set_kind(false, c.scaled, GrowOverride{});
    t.retarget(c.target);
    GrowthSettings g = kSettings;
    g.duration_scale = c.duration_scale;
    for (int i = 0; i < 240; ++i)
      t.step(g, 0.35f, 0, false);
    EXPECT_GE(t.current, 0);
    EXPECT_LE(t.current, c.target);
    EXPECT_TRUE(std::isfinite(t.velocity));
  }
}

TEST(GrowthSteps, CountsWholePeriodsAndCarriesTheRest) {
  double carry = 0;
  EXPECT_EQ(growth_steps(carry, 1.0 / 60), 4u);
  EXPECT_NEAR(carry, 0, 1e-9);
  EXPECT_EQ(growth_steps(carry, 1.0 / 480), 0u);
  EXPECT_EQ(growth_steps(carry, 1.0 / 480), 1u);
  // A stall runs the limit's steps, drops the other whole periods and keeps the fraction.
  EXPECT_EQ(growth_steps(carry, 10.0 + 1.0 / 480), GrowTrack::kMaxStepsPerFrame);
  EXPECT_NEAR(carry, 1.0 / 480, 1e-9);
  EXPECT_EQ(growth_steps(carry, 1.0 / 480), 1u);
  EXPECT_EQ(growth_steps(carry, -1.0), 0u);
  // A broken clock's time is not counted, and the carry stays usable.
  EXPECT_EQ(growth_steps(carry, std::numeric_limits<double>::quiet_NaN()), 0u);
  EXPECT_EQ(growth_steps(carry, std::numeric_limits<double>::infinity()), 0u);
  EXPECT_EQ(growth_steps(carry, 1.0 / 60), 4u);
}

}  // namespace
}  // namespace quon::motion
