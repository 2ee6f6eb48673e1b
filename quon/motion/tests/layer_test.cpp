// Layers planned from each curve, and the inline track built on them.
#include "quon/motion/layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "quon/motion/inline_track.h"

namespace quon::motion {
namespace {

using layer::Kind;

TEST(Layer, DegenerateRequestsPlanTheRestLayer) {
  const Curve curves[] = {Curve::instant(), Curve::eased(0.0f, Easing::linear()),
                          Curve::eased(-1.0f, Easing::linear()), Curve::hermite(0.0f, 1.0f),
                          Curve::spring(Spring::make(0.3f, 0.0f))};
  for (const Curve& c : curves) {
    const auto l =
        layer::start(c, 5.0, c.kind() == Curve::Kind::Spring ? 0.0f : 3.0f, 0.0f, 1e-3f, 1e-2f);
    EXPECT_EQ(l.kind, Kind::AtRest) << int(c.kind());
    EXPECT_EQ(l.end, -INFINITY);
  }
  EXPECT_EQ(layer::start(Curve::decay(2.0f), 0.0, 5.0f, 0.0f, 1e-3f, 1e-2f).kind, Kind::AtRest);
  const auto rest = layer::Layer::rest().eval(1.0);
  EXPECT_EQ(rest.displacement, 0.0f);
  EXPECT_EQ(rest.velocity, 0.0f);
}

TEST(Layer, SpringLayerStartsAtItsStateAndIsExactlyZeroFromItsEnd) {
  const auto l =
      layer::start(Curve::spring(Spring::make(0.4f, 0.2f)), 10.0, -20.0f, 35.0f, 1e-3f, 1e-2f);
  ASSERT_EQ(l.kind, Kind::Underdamped);
  EXPECT_EQ(l.start, 10.0);
  EXPECT_GT(l.end, 10.0);
  const auto at0 = l.eval(10.0);
  EXPECT_FLOAT_EQ(at0.displacement, -20.0f);
  EXPECT_FLOAT_EQ(at0.velocity, 35.0f);
  EXPECT_EQ(l.eval(3.0).displacement, at0.displacement);  // before start: the start state
  EXPECT_EQ(l.eval(NAN).displacement, at0.displacement);
  const auto just_before = l.eval(std::nextafter(l.end, 0.0));
  EXPECT_LE(std::fabs(just_before.displacement), 1e-3f);
  EXPECT_LE(std::fabs(just_before.velocity), 1e-2f);
  const auto at_end = l.eval(l.end);
  EXPECT_EQ(at_end.displacement, 0.0f);
  EXPECT_EQ(at_end.velocity, 0.0f);
}

TEST(Layer, EasedLayerCarriesAndFadesItsStartVelocity) {
  const float x0 = 12.0f, v0 = -30.0f, d = 0.5f;
  const auto lin = layer::start(Curve::eased(d, Easing::linear()), 1.0, x0, v0, 1e-3f, 1e-2f);
  ASSERT_EQ(lin.kind, Kind::Eased);
  EXPECT_EQ(lin.end, 1.5);
  const auto at0 = lin.eval(1.0);
  EXPECT_FLOAT_EQ(at0.displacement, x0);
  EXPECT_FLOAT_EQ(at0.velocity, v0 - 1.0f * x0 / d);  // linear start slope 1
  const auto mid = lin.eval(1.25);
  EXPECT_FLOAT_EQ(mid.displacement, x0 * 0.5f + v0 * 0.25f * 0.25f);
  // Held at its end state after the end.
  EXPECT_FLOAT_EQ(lin.eval(1.5).displacement, 0.0f);
  EXPECT_FLOAT_EQ(lin.eval(9.0).displacement, 0.0f);

  const auto ease =
      layer::start(Curve::eased(d, Easing::cubic_bezier(kEaseInOut)), 0.0, x0, v0, 1e-3f, 1e-2f);
  EXPECT_FLOAT_EQ(ease.eval(0.0).velocity, v0);  // ease-in-out starts with slope 0
  EXPECT_EQ(ease.eval(0.5).velocity, 0.0f);
}

TEST(Layer, DecayCoastsToTheStopItsVelocityCarriesItTo) {
  const float v = 300.0f, k = 4.0f;
  const auto l = layer::start(Curve::decay(k), 0.0, 123.0f, v, 0.01f, 0.1f);
  ASSERT_EQ(l.kind, Kind::Decay);
  const auto at0 = l.eval(0.0);
  EXPECT_FLOAT_EQ(at0.displacement, -v / k);  // the target lies v / k beyond the start
  EXPECT_FLOAT_EQ(at0.velocity, v);
  EXPECT_NEAR(l.end, std::log(v / k / 0.01) / k, 1e-6);
  EXPECT_EQ(l.eval(l.end).displacement, 0.0f);
  // A NaN or tiny rate counts as 0.001.
  EXPECT_EQ(layer::start(Curve::decay(NAN), 0.0, 0.0f, 1.0f, 1.0f, 1.0f).c1, 0.001f);
}

TEST(Layer, HermiteReachesRestWithTheEndVelocity) {
  const auto l = layer::start(Curve::hermite(0.25f, 8.0f), 2.0, -5.0f, 40.0f, 1e-3f, 1e-2f);
  ASSERT_EQ(l.kind, Kind::Hermite);
  EXPECT_FLOAT_EQ(l.eval(2.0).displacement, -5.0f);
  EXPECT_FLOAT_EQ(l.eval(2.0).velocity, 40.0f);
  EXPECT_NEAR(l.eval(2.25).displacement, 0.0f, 1e-5f);
  EXPECT_NEAR(l.eval(2.25).velocity, 8.0f, 1e-4f);
  EXPECT_EQ(l.eval(7.0).displacement, l.eval(2.25).displacement);  // held after the end
}

TEST(Layer, OverdampedAndCriticalStartFromTheirState) {
  for (const float bounce : {0.0f, -0.5f}) {
    const auto l =
        layer::start(Curve::spring(Spring::make(0.3f, bounce)), 0.0, 4.0f, -7.0f, 1e-4f, 1e-3f);
    EXPECT_NEAR(l.eval(0.0).displacement, 4.0f, 1e-5f) << bounce;
    EXPECT_NEAR(l.eval(0.0).velocity, -7.0f, 1e-4f) << bounce;
    EXPECT_GT(l.end, 0.0);
  }
}

// The settle time of a critical or over-damped spring as the search defines it: the bounds of
// displacement and velocity evaluated afresh at every probe, doubling from the first guess, then
// 40 rounds of bisection; the upper end wins.
double searched_settle(const layer::Layer& l, float omega, float ex, float ev) {
  const auto bounds = [&](double t) -> std::pair<double, double> {
    if (l.kind == Kind::Critical) {
      const double w = l.c4;
      const auto sup = [&](double a, double b) {
        const double at = std::fabs((a + b * t) * std::exp(-w * t));
        if (b == 0.0) return at;
        const double s = 1.0 / w - a / b;
        return s > t ? std::max(at, std::fabs((a + b * s) * std::exp(-w * s))) : at;
      };
      return {sup(l.c0, l.c1), sup(l.c2, l.c3)};
    }
    const double e1 = std::exp(double(l.c2) * t), e2 = std::exp(double(l.c3) * t);
    return {std::fabs(l.c0) * e1 + std::fabs(l.c1) * e2,
            std::fabs(double(l.c2) * l.c0) * e1 + std::fabs(double(l.c3) * l.c1) * e2};
  };
  const auto holds = [&](double t) {
    const auto [x, v] = bounds(t);
    return x <= ex && v <= ev;
  };
  if (holds(0)) return 0;
  double hi = std::max(1.0 / (l.kind == Kind::Critical ? double(omega) : std::fabs(l.c2)), 0.001);
  while (!holds(hi)) {
    hi *= 2;
    if (hi > 120) return 120;
  }
  double lo = 0;
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2;
    (holds(mid) ? hi : lo) = mid;
  }
  return hi;
}

TEST(Layer, SpringsEndWhereTheSettleSearchEnds) {
  struct Case {
    float bounce, displacement, velocity;
  };
  // Displacement and velocity of either sign, one of them zero, tiny and large, and starts whose
  // velocity moves the spring across its target before it settles.
  const Case cases[] = {
      {0.0f, 4.0f, -7.0f},  {0.0f, -4.0f, 7.0f},    {0.0f, 1.0f, 0.0f},    {0.0f, 0.0f, 3.0f},
      {0.0f, 300.0f, 0.0f}, {0.0f, 2e-4f, 0.0f},    {0.0f, -1.5f, -40.0f}, {0.0f, 0.5f, -90.0f},
      {-0.5f, 4.0f, -7.0f}, {-0.5f, -250.0f, 0.0f}, {-0.5f, 0.0f, -12.0f}, {-0.9f, 1.0f, 60.0f},
  };
  // Tolerances as the store sets them, and each bound alone, so that a bound's later extremum
  // decides (a spring leaving its target at rest is within the displacement bound at first).
  const std::pair<float, float> tolerances[] = {{1e-4f, 1e-3f}, {1e-4f, 1e3f}, {1e3f, 1e-3f}};
  for (const float duration : {0.1f, 0.35f, 1.0f}) {
    for (const Case& c : cases) {
      for (const auto& [ex, ev] : tolerances) {
        const Spring spring = Spring::make(duration, c.bounce);
        const auto plan = [&] {
          return layer::start(Curve::spring(spring), 2.0, c.displacement, c.velocity, ex, ev);
        };
        const auto l = plan();
        ASSERT_TRUE(l.kind == Kind::Critical || l.kind == Kind::Overdamped) << c.bounce;
        const double expected = 2.0 + searched_settle(l, spring.omega(), ex, ev);
        EXPECT_EQ(l.end, expected) << duration << " " << c.bounce << " " << c.displacement << " "
                                   << c.velocity << " " << ex << " " << ev;
        // The same start again plans the same end.
        EXPECT_EQ(plan().end, expected);
      }
    }
  }
  // A start that differs only in its tolerance or its velocity is planned on its own.
  const Spring spring = Spring::make(0.35f, 0.0f);
  const auto loose = layer::start(Curve::spring(spring), 0.0, 4.0f, 0.0f, 1e-2f, 1e-1f);
  const auto tight = layer::start(Curve::spring(spring), 0.0, 4.0f, 0.0f, 1e-4f, 1e-3f);
  const auto moving = layer::start(Curve::spring(spring), 0.0, 4.0f, 1.0f, 1e-4f, 1e-3f);
  EXPECT_LT(loose.end, tight.end);
  EXPECT_NE(moving.end, tight.end);
  EXPECT_EQ(moving.end, searched_settle(moving, spring.omega(), 1e-4f, 1e-3f));
}

TEST(InlineTrack, RetargetsFromTheCurrentValueAndVelocity) {
  InlineTrack track;
  track.eps_x = 1.0f / 1024.0f;
  track.eps_v = 10.0f / 1024.0f;
  track.retarget(1.0f, 0.32f, 0.0f, 0.0);
  EXPECT_EQ(track.curve, Curve::spring({0.32f, 0.0f}));
  EXPECT_EQ(track.layers[0].kind, Kind::Critical);
  EXPECT_FLOAT_EQ(track.sample(0.0).value, 0.0f);
  EXPECT_FLOAT_EQ(track.sample(0.0).displacement, -1.0f);
  const float mid = track.sample(0.1).value;
  EXPECT_GT(mid, 0.0f);
  EXPECT_LT(mid, 1.0f);

  const auto before = track.layers[0].eval(0.1);
  track.retarget(0.0f, 0.32f, 0.0f, 0.1);  // back: no jump in value or velocity
  EXPECT_FLOAT_EQ(track.sample(0.1).value, mid);
  EXPECT_FLOAT_EQ(track.layers[0].eval(0.1).velocity, before.velocity);

  const auto copy = track.layers[0];
  track.retarget(0.0f, 0.5f, 0.3f, 0.2);  // already heading there: nothing changes
  EXPECT_EQ(track.layers[0].start, copy.start);

  track.retarget(3.0f, 1e-6f, 0.0f, 0.2);  // the instant spring
  EXPECT_EQ(track.curve, Curve::instant());
  EXPECT_EQ(track.sample(0.2).value, 3.0f);
}

}  // namespace
}  // namespace quon::motion
