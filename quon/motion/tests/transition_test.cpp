// Combining transitions.
#include "quon/motion/transition.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quon::motion {
namespace {

Transition with_parts(TransitionPart p, float duration = 0.3f) {
  Transition t;
  t.enter_duration = t.exit_duration = duration;
  t.enter = t.exit = p;
  return t;
}

TEST(Transition, FadeCombinedWithRiseFadesAndRisesWithTheFirstsSprings) {
  TransitionPart fade;
  fade.opacity = 0.0f;
  TransitionPart rise;
  rise.offset = {0.0f, 6.0f, 0.0f, 0.0f};
  Transition a = with_parts(fade, 0.25f);
  a.quiet_exit = 1;
  const Transition c = a.combined(with_parts(rise, 0.6f));
  EXPECT_EQ(c.enter_duration, 0.25f);
  EXPECT_EQ(c.quiet_exit, 1);
  for (const auto& p : {c.enter, c.exit}) {
    EXPECT_EQ(p.opacity, 0.0f);
    EXPECT_EQ(p.offset[1], 6.0f);
  }
}

TEST(Transition, EdgeRevealsKeepTheFirstEdgeAndAPartWithoutOneTakesTheOther) {
  TransitionPart left;
  left.mask_edge = MaskEdge::Left;
  left.mask_feather = 4.0f;
  TransitionPart top;
  top.mask_edge = MaskEdge::Top;
  top.mask_feather = 9.0f;
  const auto both = combine_parts(left, top);
  EXPECT_EQ(both.mask_edge, MaskEdge::Left);
  EXPECT_EQ(both.mask_feather, 4.0f);
  const auto other = combine_parts(TransitionPart::neutral(), top);
  EXPECT_EQ(other.mask_edge, MaskEdge::Top);
  EXPECT_EQ(other.mask_feather, 9.0f);
}

TEST(Transition, ScalesMultiplyAndANeutralScaleDefersThePivot) {
  TransitionPart a;
  a.scale = 0.8f;
  a.scale_origin = {0.0f, 0.0f};
  TransitionPart b;
  b.scale = 0.8f;
  b.scale_origin = {1.0f, 1.0f};
  b.deep_scale = true;
  const auto ab = combine_parts(a, b);
  EXPECT_FLOAT_EQ(ab.scale, 0.64f);
  EXPECT_EQ(ab.scale_origin, (std::array<float, 2>{0.0f, 0.0f}));
  EXPECT_TRUE(ab.deep_scale);
  const auto nb = combine_parts(TransitionPart::neutral(), b);
  EXPECT_EQ(nb.scale_origin, (std::array<float, 2>{1.0f, 1.0f}));
}

TEST(Transition, NeutralPartLeavesTheOtherUnchanged) {
  TransitionPart p;
  p.mask_edge = MaskEdge::Bottom;
  p.mask_feather = 3.0f;
  p.opacity = 0.4f;
  p.scale = 0.95f;
  p.scale_origin = {0.5f, 1.0f};
  p.offset = {1, 2, 0.1f, 0.2f};
  p.blur = 2.0f;
  p.level = 0.7f;
  EXPECT_EQ(combine_parts(TransitionPart::neutral(), p), p);
}

TEST(Transition, BlurTakesTheLargerAndIgnoresANan) {
  TransitionPart a;
  a.blur = NAN;
  TransitionPart b;
  b.blur = 3.0f;
  EXPECT_EQ(combine_parts(a, b).blur, 3.0f);
  EXPECT_EQ(combine_parts(b, a).blur, 3.0f);
  a.blur = 1.0f;
  EXPECT_EQ(combine_parts(a, b).blur, 3.0f);
  a.level = 0.5f;
  b.level = 0.5f;
  EXPECT_EQ(combine_parts(a, b).level, 0.25f);
}

}  // namespace
}  // namespace quon::motion
