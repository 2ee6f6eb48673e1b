// Easings: cubic Bezier against a float64 root solve, steps and piecewise-linear curves.
#include "quon/motion/easing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quon/motion/tests/goldens.h"

namespace quon::motion {
namespace {

TEST(CubicBezier, MatchesAFloat64RootSolveAndAFloat32ReimplementationBitForBit) {
  const auto rows = testing::golden_rows("bezier.txt");
  ASSERT_EQ(rows.size(), 234u);
  for (const auto& r : rows) {
    const CubicBezier b{std::stof(r[0]), std::stof(r[1]), std::stof(r[2]), std::stof(r[3])};
    const float x = std::stof(r[4]);
    const auto got = b.eval_with_slope(x);
    const double want_slope = std::stod(r[6]);
    EXPECT_NEAR(got.y, std::stod(r[5]), 2e-6) << r[0] << " " << r[1] << " x=" << x;
    EXPECT_NEAR(got.slope, want_slope, 2e-4 * std::max(1.0, std::fabs(want_slope)))
        << r[0] << " " << r[1] << " x=" << x;
    EXPECT_EQ(testing::float_bits(got.y), std::stoul(r[7], nullptr, 16)) << r[0] << " x=" << x;
    EXPECT_EQ(testing::float_bits(got.slope), std::stoul(r[8], nullptr, 16)) << r[0] << " x=" << x;
  }
}

TEST(CubicBezier, EaseInOutIsSymmetricAndPinnedAtItsEnds) {
  const auto mid = kEaseInOut.eval_with_slope(0.5f);
  EXPECT_FLOAT_EQ(mid.y, 0.5f);
  EXPECT_TRUE(std::isfinite(mid.slope));
  for (const CubicBezier b : {kEaseInOut, CubicBezier{0.3f, -0.5f, 0.6f, 1.6f}}) {
    EXPECT_EQ(b.eval_with_slope(0.0f).y, 0.0f);
    EXPECT_EQ(b.eval_with_slope(-1.0f).y, 0.0f);
    EXPECT_EQ(b.eval_with_slope(1.0f).y, 1.0f);
    EXPECT_EQ(b.eval_with_slope(2.0f).y, 1.0f);
  }
}

TEST(CubicBezier, EndSlopesGuardAgainstVanishingDenominators) {
  struct Case {
    CubicBezier b;
    float x, slope;
  };
  const Case cases[] = {
      {{0.5f, 0.25f, 0.5f, 1.0f}, 0.0f, 0.5f},
      {{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f},
      {{0.0f, 0.5f, 1.0f, 1.0f}, 0.0f, 1000.0f},
      {{0.0f, -0.5f, 1.0f, 1.0f}, 0.0f, -1000.0f},
      // x'(1) = 3 (1 - x2) vanishes for x2 = 1; y'(1) = 3 (1 - y2) = 1.5.
      {{0.0f, 0.0f, 1.0f, 0.5f}, 1.0f, 1000.0f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(c.b.eval_with_slope(c.x).slope, c.slope) << c.b.x1 << " " << c.b.y1;
  }
  const CubicBezier nan{0.0f, NAN, 1.0f, 1.0f};
  EXPECT_TRUE(std::isnan(nan.eval_with_slope(0.0f).slope));
}

TEST(Steps, FollowTheCssJumpRules) {
  struct Case {
    uint16_t count;
    StepPosition pos;
    float x, y;
  };
  const Case cases[] = {
      {4, StepPosition::JumpEnd, 0.5f, 0.5f},    {4, StepPosition::JumpStart, 0.0f, 0.25f},
      {4, StepPosition::JumpNone, 0.0f, 0.0f},   {4, StepPosition::JumpBoth, 0.5f, 0.6f},
      {0, StepPosition::JumpEnd, 0.7f, 0.0f},    {4, StepPosition::JumpEnd, 1.0f, 1.0f},
      {4, StepPosition::JumpStart, 0.99f, 1.0f}, {4, StepPosition::JumpNone, 0.5f, 2.0f / 3.0f},
      {1, StepPosition::JumpNone, 0.5f, 0.0f},   {4, StepPosition::JumpBoth, -0.5f, 0.2f},
      {3, StepPosition::JumpEnd, NAN, 0.0f},     {4, StepPosition::JumpStart, 5.0f, 1.0f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(easing::steps(c.count, c.pos, c.x), c.y)
        << c.count << " pos " << int(c.pos) << " x " << c.x;
  }
  EXPECT_EQ(Easing::steps(4, StepPosition::JumpEnd).eval(0.3f).slope, 0.0f);
}

TEST(Piecewise, InterpolatesClampsAndLetsTheLaterDuplicateWin) {
  const Stop stops[] = {{0.0f, 0.0f}, {0.5f, 1.0f}, {0.5f, 0.2f}, {1.0f, 1.0f}};
  EXPECT_FLOAT_EQ(easing::piecewise(stops, 0.5f).y, 0.2f);
  const auto quarter = easing::piecewise(stops, 0.25f);
  EXPECT_FLOAT_EQ(quarter.y, 0.5f);
  EXPECT_FLOAT_EQ(quarter.slope, 2.0f);
  EXPECT_FLOAT_EQ(easing::piecewise(stops, 0.75f).y, 0.6f);
  EXPECT_FLOAT_EQ(easing::piecewise(stops, -3.0f).y, 0.0f);  // clamped, not extrapolated
  EXPECT_FLOAT_EQ(easing::piecewise(stops, 9.0f).y, 1.0f);

  EXPECT_EQ(easing::piecewise({}, 0.3f).y, 0.3f);
  EXPECT_EQ(easing::piecewise({}, 0.3f).slope, 1.0f);
  const Stop one[] = {{0.2f, 0.7f}};
  EXPECT_EQ(easing::piecewise(one, 0.9f).y, 0.7f);
  EXPECT_EQ(easing::piecewise(one, 0.9f).slope, 0.0f);
}

TEST(PiecewiseDeathTest, RejectsStopsOutOfOrder) {
  const Stop stops[] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
  EXPECT_DEATH(easing::piecewise(stops, 0.5f), "piecewise easing stops must be sorted by input");
}

TEST(Easing, EqualityComparesPayloadsOfTheSameVariant) {
  const Stop a[] = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  const Stop b[] = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  const Stop c[] = {{0.0f, 0.0f}, {1.0f, 0.9f}};
  EXPECT_EQ(Easing::piecewise(a), Easing::piecewise(b));
  EXPECT_NE(Easing::piecewise(a), Easing::piecewise(c));
  EXPECT_NE(Easing::piecewise(a), Easing::linear());
  EXPECT_EQ(Easing::steps(3, StepPosition::JumpEnd), Easing::steps(3, StepPosition::JumpEnd));
  EXPECT_NE(Easing::steps(3, StepPosition::JumpEnd), Easing::steps(3, StepPosition::JumpNone));
  EXPECT_EQ(Easing::cubic_bezier(kEaseInOut), Easing::cubic_bezier({0.42f, 0.0f, 0.58f, 1.0f}));
}

}  // namespace
}  // namespace quon::motion
