// Layers planned from each curve, and the inline track built on them.
#include "quon/motion/layer.h"

#include <gtest/gtest.h>

#include <cmath>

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
