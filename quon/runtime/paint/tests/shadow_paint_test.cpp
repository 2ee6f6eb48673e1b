// Outer shadows: which record each shadow becomes, its geometry in device pixels, the clear hole
// and the banding under an opaque cover.
#include "quon/runtime/paint/shadow_paint.h"

#include <gtest/gtest.h>

#include "quon/runtime/frame/frame.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint::shadow_paint {
namespace {

using A = std::array<float, 4>;

ShadowBox element(float scale = 1, float blur_scale = 1) {
  ShadowBox b;
  b.rect = {100, 100, 40, 30};
  b.radii = {6, 0, 6, 6};
  b.signed_radii = b.radii;
  b.scale = scale;
  b.blur_scale = blur_scale;
  b.clip = {0, 0, 800, 600};
  return b;
}

Shadow sh(float x, float y, float blur, float spread) {
  Shadow s;
  s.x = x;
  s.y = y;
  s.blur = blur;
  s.spread = spread;
  return s;
}

std::vector<Instance> push(const Shadow& s, const ShadowBox& b, A colour = {0, 0, 0, 0.5f}) {
  std::vector<Instance> list;
  push_shadow(list, s, colour, b);
  return list;
}

TEST(Shadows, OutcomeFollowsBlurOffsetSpreadAndClearing) {
  struct Case {
    const char* name;
    Shadow shadow;
    bool keep_clear;
    size_t records;
    uint8_t kind;
    float sigma;
  };
  const Case cases[] = {
      {"nothing without blur, offset or spread", sh(0, 0, 0, 0), false, 0, 0, 0},
      {"nothing with a negative spread alone", sh(0, 0, 0, -2), true, 0, 0, 0},
      {"blurred: Gaussian", sh(0, 2, 8, 0), false, 1, kShadow, 4},
      {"blur 0.4 floors sigma at 0.5", sh(0, 0, 0.4f, 0), false, 1, kShadow, 0.5f},
      {"hard offset: filled rectangle", sh(0, 3, 0, 0), false, 1, kRoundedRect, 0},
      {"hard offset kept clear: thinnest Gaussian", sh(0, 3, 0, 0), true, 1, kShadow, 0.5f},
      {"hard spread: ring", sh(0, 0, 0, 2), false, 1, kRoundedRect, 0},
      {"hard spread kept clear: still a ring", sh(0, 0, 0, 2), true, 1, kRoundedRect, 0},
  };
  for (const Case& c : cases) {
    ShadowBox b = element();
    b.keep_clear = c.keep_clear;
    const auto list = push(c.shadow, b);
    ASSERT_EQ(list.size(), c.records) << c.name;
    if (list.empty()) continue;
    EXPECT_EQ(list[0].kind(), c.kind) << c.name;
    EXPECT_EQ(list[0].params[2], c.sigma) << c.name;
  }
}

TEST(Shadows, HardRingSurroundsTheElementAtTheSpread) {
  const auto list = push(sh(0, 0, 0, 2), element(2));
  ASSERT_EQ(list.size(), 1u);
  const Instance& r = list[0];
  EXPECT_EQ(r.rect, (A{96, 96, 48, 38}));  // grown by 4 px on every side
  EXPECT_EQ(r.radii, (A{10, 0, 10, 10}));  // a square corner stays square
  EXPECT_EQ(r.fill, (A{0, 0, 0, 0}));
  EXPECT_EQ(r.border, (A{0, 0, 0, 0.5f}));
  EXPECT_EQ(r.params, (A{4, 0, 0, 1}));
}

TEST(Shadows, BlurScalesByTheWindowAloneAndOffsetsByTheZoomToo) {
  const auto list = push(sh(1, 2, 8, -10), element(3, 2));
  ASSERT_EQ(list.size(), 1u);
  const Instance& r = list[0];
  EXPECT_EQ(r.params[2], 8);  // 8 pt * 2 * 0.5
  // spread -30 px, offsets (3, 6) px; corners of 6 shrink to 0.
  EXPECT_EQ(r.rect, (A{100 + 3 + 30, 100 + 6 + 30, 40 - 60, 30 - 60}));
  EXPECT_EQ(r.radii, (A{0, 0, 0, 0}));
}

TEST(Shadows, KeptClearShadowCarriesTheElementsBoxAsAHole) {
  ShadowBox b = element();
  b.keep_clear = true;
  b.clear_radius = -5;
  b.opaque_cover = true;  // never banded with a hole
  const auto list = push(sh(2, 3, 10, 4), b);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].uv, (A{4 - 2, 4 - 3, 40, 30}));
  EXPECT_EQ(list[0].radii[3], -5);
}

TEST(Shadows, ColourIsEncodedThenPremultipliedByOpacity) {
  ShadowBox b = element();
  b.srgb = true;
  b.opacity = 0.5f;
  const auto list = push(sh(0, 4, 6, 0), b, {0.5f, 0, 1, 0.5f});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FLOAT_EQ(list[0].fill[3], 0.25f);
  EXPECT_NEAR(list[0].fill[0], 0.735357f * 0.25f, 1e-6);
  EXPECT_FLOAT_EQ(list[0].fill[2], 0.25f);
}

TEST(Shadows, OpaqueCoverBandsALargeShadowAroundWhatTheElementHides) {
  ShadowBox b = element();
  b.rect = {100, 100, 400, 300};
  b.radii = b.signed_radii = {-10, -10, -10, -10};
  b.opaque_cover = true;
  const auto list = push(sh(0, 8, 20, 0), b);
  ASSERT_EQ(list.size(), 4u);
  // M = 1 + 10 * 1.5286648; the window is relative to the shadow's box, moved down by 8.
  const float m = 1 + 15.286648f;
  EXPECT_FLOAT_EQ(-list[1].uv[2], m);
  EXPECT_FLOAT_EQ(list[0].uv[3], -8 + m);
  EXPECT_FLOAT_EQ(list[2].uv[0], 400 - m);
  EXPECT_FLOAT_EQ(list[0].uv[0], -(3 * 10 + 1));

  b.rect = {100, 100, 40, 300};  // a window narrower than 96 px: one record
  EXPECT_EQ(push(sh(0, 8, 20, 0), b).size(), 1u);
}

struct Lift {
  bool lifted = false;
};

El lift_view(const Lift& s, Cx&) {
  return el::col().key("root").w(400).h(300).child(
      el::col()
          .key("card")
          .w(120)
          .h(80)
          .bg({1, 1, 1, 1})
          .box_shadow(Shadow{0, s.lifted ? 12.0f : 2.0f, 16, 0, {0, 0, 0, 0.5f}, false}));
}

std::vector<display::Instance> shadow_records(const std::vector<display::Instance>& list) {
  std::vector<display::Instance> out;
  for (const display::Instance& i : list)
    if (i.params[1] == float(display::kShadow)) out.push_back(i);
  return out;
}

// A shadow that moved to a new offset is drawn, once its motion is over, exactly as the same
// shadow shown from the start: the geometry track's lanes are a rectangle's edges.
TEST(Shadows, AMovedShadowSettlesOnItsOwnGeometry) {
  Runtime<Lift> moved(testing::shared_text(), Lift{}, lift_view, true, 400, 300, 2);
  frame::run(moved, 0, 0);
  moved.state.lifted = true;
  frame::own(moved).dirty = true;
  for (int i = 0; i < 300; ++i)
    frame::run(moved, 0, 1.0 / 60);
  Runtime<Lift> still(testing::shared_text(), Lift{true}, lift_view, true, 400, 300, 2);
  frame::run(still, 0, 0);
  frame::run(still, 0, 1.0 / 60);
  const auto want = shadow_records(still.paint_state.paint);
  const auto got = shadow_records(moved.paint_state.paint);
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(got[i].rect[k], want[i].rect[k], 1e-3) << "record " << i << " rect lane " << k;
      EXPECT_NEAR(got[i].params[k], want[i].params[k], 1e-3)
          << "record " << i << " params lane " << k;
    }
  }
}

}  // namespace
}  // namespace quon::runtime::paint::shadow_paint
