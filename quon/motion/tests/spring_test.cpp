// Springs: parameter checks, damping classes, direct sampling against an integrated spring
// ODE, and settle times against the integration's last exit from the tolerances.
#include "quon/motion/spring.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quon/motion/layer.h"
#include "quon/motion/tests/goldens.h"

namespace quon::motion {
namespace {

using testing::float_bits;
using testing::golden_rows;

TEST(SpringDeathTest, RejectsDurationsOutsideTheOpenRange) {
  EXPECT_DEATH(Spring::make(0.0f, 0.0f), "spring duration must be positive seconds");
  EXPECT_DEATH(Spring::make(10000.0f, 0.0f), "spring duration must be positive seconds");
  EXPECT_DEATH(Spring::make(NAN, 0.0f), "spring duration must be positive seconds");
  EXPECT_DEATH(Spring::with_duration(Spring::make(0.3f, 0.0f), -1.0f),
               "spring duration must be positive seconds");
}

TEST(SpringDeathTest, RejectsBouncesOutsideTheOpenRange) {
  EXPECT_DEATH(Spring::make(0.3f, 1.0f), "spring bounce must be in \\(-1, 1\\)");
  EXPECT_DEATH(Spring::smooth(0.3f, -1.0f), "spring bounce must be in \\(-1, 1\\)");
}

TEST(SpringDeathTest, SettleSearchRejectsUnusableEpsilons) {
  const Spring s = Spring::make(0.3f, 0.0f);
  const char* msg = "assertion failed: epsilon.is_finite\\(\\) && epsilon > 0.0";
  EXPECT_DEATH(s.settling_duration_from(0, 1, 0, 0.0f), msg);
  EXPECT_DEATH(s.settling_duration_from(0, 1, 0, INFINITY), msg);
  EXPECT_DEATH(s.settling_duration_from(0, 1, 0, NAN), msg);
}

TEST(Spring, ClampedGivesTheNearestSpringMakeTakes) {
  const float longest = std::nextafter(10000.0f, 0.0f), bounciest = std::nextafter(1.0f, 0.0f);
  struct Case {
    float duration, bounce;
    Spring nearest;
  } cases[] = {
      {0.3f, 0.2f, {0.3f, 0.2f}}, {10000, 0, {longest, 0}},   {INFINITY, -2, {longest, -bounciest}},
      {0, 1, {1e-6f, bounciest}}, {-INFINITY, 0, {1e-6f, 0}}, {NAN, 0.5f, {1e-6f, 0}},
      {0.3f, NAN, {1e-6f, 0}},
  };
  for (const Case& c : cases) {
    const Spring s = Spring::clamped(c.duration, c.bounce);
    EXPECT_EQ(s, c.nearest) << c.duration << ", " << c.bounce;
    EXPECT_EQ(Spring::make(s.duration, s.bounce), s);
  }
}

TEST(Spring, BounceSelectsTheDampingClass) {
  EXPECT_EQ(Spring::make(0.3f, 0.0f).zeta(), 1.0f);
  EXPECT_FLOAT_EQ(Spring::make(0.3f, 0.00005f).zeta(), 0.99995f);
  EXPECT_EQ(Spring::make(0.3f, -0.5f).zeta(), 2.0f);
  EXPECT_EQ(Spring::make(0.5f, 0.0f).omega(), 6.2831855f / 0.5f);

  auto kind = [](float bounce) {
    return layer::spring_coefficients(Spring::make(0.4f, bounce), 1.0f, 0.0f).kind;
  };
  EXPECT_EQ(kind(0.0f), layer::Kind::Critical);
  EXPECT_EQ(kind(0.00005f), layer::Kind::Critical);  // inside the 1e-4 band
  EXPECT_EQ(kind(0.3f), layer::Kind::Underdamped);
  EXPECT_EQ(kind(-0.5f), layer::Kind::Overdamped);
}

TEST(Spring, SampleHandlesRestInfinityAndNegativeTimes) {
  const Spring s = Spring::make(0.3f, 0.2f);
  const auto rest = s.sample(4.0f, 0.0f, 4.0f, 0.1);
  EXPECT_EQ(rest.position, 4.0f);
  EXPECT_EQ(rest.velocity, 0.0f);
  const auto end = s.sample(0.0f, 5.0f, 10.0f, INFINITY);
  EXPECT_EQ(end.position, 10.0f);
  EXPECT_EQ(end.velocity, 0.0f);
  const auto before = s.sample(0.0f, 5.0f, 10.0f, -3.0);
  const auto at0 = s.sample(0.0f, 5.0f, 10.0f, 0.0);
  EXPECT_EQ(before.position, at0.position);
  EXPECT_EQ(before.velocity, at0.velocity);
  EXPECT_FLOAT_EQ(at0.position, 0.0f);
  EXPECT_FLOAT_EQ(at0.velocity, 5.0f);
  const auto nan = s.sample(0.0f, 5.0f, 10.0f, NAN);
  EXPECT_EQ(nan.position, at0.position);
}

TEST(Spring, SamplesFollowTheIntegratedSpringEquation) {
  const auto rows = golden_rows("spring_samples.txt");
  ASSERT_EQ(rows.size(), 100u);
  for (const auto& r : rows) {
    const float d = std::stof(r[0]), b = std::stof(r[1]), from = std::stof(r[2]),
                v = std::stof(r[3]), target = std::stof(r[4]);
    const double t = std::stod(r[5]);
    const double want_x = std::stod(r[6]), want_v = std::stod(r[7]);
    const Spring s = Spring::make(d, b);
    const auto got = s.sample(from, v, target, t);
    // Scale of the motion: its start displacement, or how far its velocity carries it.
    const double scale =
        std::max({1.0, std::fabs(double(from - target)), std::fabs(double(v)) / double(s.omega()),
                  std::fabs(double(target))});
    // A bounce inside the critical band is sampled as critical: off by about 1 - zeta.
    const double rel = (b != 0.0f && std::fabs(b) < 1e-4f) ? 5e-5 : 3e-6;
    EXPECT_NEAR(got.position, want_x, rel * scale) << d << " " << b << " t=" << t;
    EXPECT_NEAR(got.velocity, want_v, rel * scale * s.omega()) << d << " " << b << " t=" << t;
    // The closed form re-implemented in numpy float32 agrees to the bit.
    EXPECT_EQ(float_bits(got.position), std::stoul(r[8], nullptr, 16)) << d << " " << b << " " << t;
    EXPECT_EQ(float_bits(got.velocity), std::stoul(r[9], nullptr, 16)) << d << " " << b << " " << t;
  }
}

TEST(Spring, SettleTimeBoundsTheIntegratedSpringsLastExit) {
  const auto rows = golden_rows("spring_settle.txt");
  ASSERT_EQ(rows.size(), 30u);
  for (const auto& r : rows) {
    const float d = std::stof(r[0]), b = std::stof(r[1]), from = std::stof(r[2]),
                v = std::stof(r[3]), target = std::stof(r[4]), eps = std::stof(r[5]);
    const double last_exit = std::stod(r[6]);
    const Spring s = Spring::make(d, b);
    const double got = s.settling_duration_from(from, v, target, eps);
    // Never early (the integration samples every 0.1 ms) ...
    EXPECT_GE(got, last_exit - 2e-4) << d << " " << b << " eps " << eps;
    // ... and tight: critical springs use the exact extremum, the others an envelope that is
    // at most a fraction of a period (or one slow mode's scale) late.
    const double slack = b == 0.0f || std::fabs(b) < 1e-4f ? 2e-3 : 0.35 * d + 1e-3;
    EXPECT_LE(got, last_exit + slack) << d << " " << b << " eps " << eps;
  }
}

TEST(Spring, SettleTimeIsZeroAtRestAndCappedAtTwoMinutes) {
  const Spring s = Spring::make(0.3f, 0.0f);
  EXPECT_EQ(s.settling_duration_from(5.0f, 0.0f, 5.0f, 1e-3f), 0.0f);
  // A huge throw on a slow over-damped spring cannot settle within the search.
  EXPECT_EQ(Spring::make(9000.0f, -0.9f).settling_duration_from(0, 1e30f, 0, 1e-6f), 120.0f);
  EXPECT_EQ(Spring::make(50.0f, 0.5f).settling_duration_from(0, 100.0f, 0, 1e-3f), 120.0f);
}

TEST(Spring, CriticalSpringWhosePeakStaysWithinToleranceSettlesAtOnce) {
  // Peak displacement v / (e ω) ≈ 1.8e-5 and speed 1e-4 stay below eps 1e-3 and 1e-2.
  EXPECT_EQ(Spring::make(0.3f, 0.0f).settling_duration_from(0.0f, 1e-4f, 0.0f, 1e-3f), 0.0f);
}

}  // namespace
}  // namespace quon::motion
