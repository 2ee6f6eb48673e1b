// Placement arithmetic: sticky shifts at and inside their limits, sticky boxes, scaling about the
// pivot and the inherited zoom, the layout-size correction, presence masks and the on-screen test.
#include "quon/runtime/paint/place.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quon::runtime::paint::place {
namespace {

TEST(StickyShift, StopsAtTheViewportEdgeAndAtTheContainersLimit) {
  const float nan = std::nanf("");
  StickyBox box;
  box.viewport_top = 0;
  box.viewport_bottom = 300;
  struct Case {
    const char* name;
    Sticky st;
    float top_limit, bottom_limit;
    std::array<float, 4> frame;  // x, y, w, h
    float want;
  };
  const Case cases[] = {
      {"scrolled up, pinned below the viewport top",
       {10, StickyEdge::Top},
       -kInf,
       200,
       {0, -30, 100, 20},
       40},
      {"pushed out by the container's end", {10, StickyEdge::Top}, -kInf, 0, {0, -30, 100, 20}, 10},
      {"not yet reached: no negative shift",
       {10, StickyEdge::Top},
       -kInf,
       200,
       {0, 50, 100, 20},
       0},
      {"inset from the far edge", {10, StickyEdge::Top, true}, -kInf, 200, {0, -30, 100, 20}, 20},
      {"bottom edge pulls up", {10, StickyEdge::Bottom}, -kInf, kInf, {0, 310, 100, 20}, -40},
      {"bottom edge held by the top limit",
       {10, StickyEdge::Bottom},
       290,
       kInf,
       {0, 310, 100, 20},
       -20},
      {"bottom edge in view", {10, StickyEdge::Bottom}, -kInf, kInf, {0, 100, 100, 20}, 0},
      {"NaN frame gives no shift", {10, StickyEdge::Top}, -kInf, 200, {0, nan, 100, 20}, 0},
  };
  for (const Case& c : cases) {
    box.top_limit = c.top_limit;
    box.bottom_limit = c.bottom_limit;
    EXPECT_EQ(sticky_shift(c.st, box, c.frame), c.want) << c.name;
  }
  StickyBox side;
  side.viewport_left = 0;
  side.right_limit = 500;
  EXPECT_EQ(sticky_shift({4, StickyEdge::Left}, side, {-50, 0, 80, 20}), 54);
  side.right_limit = 60;
  EXPECT_EQ(sticky_shift({4, StickyEdge::Left}, side, {-50, 0, 80, 20}), 30);
}

TEST(StickyBoxes, ScrollAxesOpenTheirLimitsAndPlainBoxesNarrowThem) {
  const StickyBox root;
  const Box r{10, 20, 110, 220};
  const std::array<float, 4> in{1, 2, 3, 4};
  const StickyBox plain = sticky_box(root, r, in, -1);
  EXPECT_EQ(plain.top_limit, 22);
  EXPECT_EQ(plain.bottom_limit, 216);
  EXPECT_EQ(plain.left_limit, 11);
  EXPECT_EQ(plain.right_limit, 107);
  EXPECT_EQ(plain.viewport_top, -kInf);
  const StickyBox vertical = sticky_box(plain, r, in, 0);
  EXPECT_EQ(vertical.viewport_top, 20);
  EXPECT_EQ(vertical.viewport_bottom, 220);
  EXPECT_EQ(vertical.top_limit, -kInf);
  EXPECT_EQ(vertical.bottom_limit, kInf);
  EXPECT_EQ(vertical.left_limit, 11);
  const StickyBox horizontal = sticky_box(root, r, in, 1);
  EXPECT_EQ(horizontal.viewport_left, 10);
  EXPECT_EQ(horizontal.viewport_right, 110);
  EXPECT_EQ(horizontal.top_limit, 22);
  EXPECT_EQ(horizontal.right_limit, kInf);
  const StickyBox both = sticky_box(plain, r, in, 2);
  EXPECT_EQ(both.viewport_left, 10);
  EXPECT_EQ(both.viewport_bottom, 220);
  EXPECT_EQ(both.left_limit, -kInf);
  EXPECT_EQ(both.bottom_limit, kInf);
}

TEST(Transform, OwnScaleAboutThePivotAndTheInheritedZoom) {
  Transformed t = transform({0, 0, 100, 100}, {50, 50}, 1.5f, {});
  EXPECT_EQ(t.rect, (Box{-25, -25, 125, 125}));
  EXPECT_EQ(t.total, 1.5f);
  EXPECT_FALSE(t.untransformed);

  t = transform({5, 5, 15, 15}, {10, 10}, 1, {2, {0, 0}, {10, 10}});
  EXPECT_EQ(t.rect, (Box{20, 20, 40, 40}));
  EXPECT_EQ(t.pivot, (std::array<float, 2>{30, 30}));

  // Below the tolerance a scale is no scale.
  t = transform({0, 0, 100, 100}, {50, 50}, 1.000005f, {});
  EXPECT_TRUE(t.untransformed);
  EXPECT_EQ(t.rect, (Box{0, 0, 100, 100}));
  // A zoom of 1 that still moves the origin translates.
  t = transform({0, 0, 10, 10}, {5, 5}, 1, {1, {0, 0}, {3, 4}});
  EXPECT_FALSE(t.untransformed);
  EXPECT_EQ(t.rect, (Box{3, 4, 13, 14}));
}

TEST(Transform, SizeDriftUnderAThirtySecondPixelIsRemoved) {
  struct Case {
    float right;
    float want;
  };
  for (const Case c : {Case{100.01f, 100}, Case{99.99f, 100}, Case{100.02f, 100.02f}}) {
    Box r{0, 0, c.right, 50};
    correct_size(r, 100, 50, 2);
    EXPECT_FLOAT_EQ(r.x1, c.want) << c.right;
    EXPECT_EQ(r.y1, 50);
  }
  // The laid-out size itself is put on the 1/64-pixel grid.
  Box r{10, 0, 10.3f, 1};
  correct_size(r, 0.3f, 1, 1);
  EXPECT_EQ(r.x1 - 10, std::round(0.3f * 64) / 64);
}

TEST(PresenceMask, InsetsNarrowTheClipAndSoftEdgesMerge) {
  const Box painted{100, 100, 300, 200};
  struct Case {
    const char* name;
    float softness_pt;
    float inset_pt;
    float want_width;
    float want_origin;
  };
  // The clip state already fades its left edge over 4 px from x = 100.
  const Case cases[] = {
      {"wider replaces", 8, 0, 16, 100},
      {"narrower and not far enough inward stays", 1, 1, 4, 100},
      {"narrower but 4 px inward replaces", 1, 2, 2, 104},
      {"no softness keeps the old fade", 0, 5, 4, 100},
  };
  for (const Case& c : cases) {
    turn::ClipState st;
    st.clip = {0, 0, 800, 600};
    st.fade_widths = {4, 0, 0, 0};
    st.fade_edges = {100, 0, 800, 600};
    apply_mask(st, painted, {c.inset_pt, 0, 0, 10}, {c.softness_pt, 0, 0, 0}, 1, 2);
    EXPECT_EQ(st.fade_widths[0], c.want_width) << c.name;
    EXPECT_EQ(st.fade_edges.x0, c.want_origin) << c.name;
    EXPECT_EQ(st.clip, (Box{100 + c.inset_pt * 2, 100, 300, 180})) << c.name;
  }
}

TEST(OnScreen, TheMarginReachesAcrossTheClipAndTheViewport) {
  const Box clip{0, 100, 800, 400};
  struct Case {
    const char* name;
    Box painted;
    float margin;
    bool want;
  };
  const Case cases[] = {
      {"inside", {10, 150, 50, 200}, 0, true},
      {"above the clip", {10, 50, 50, 90}, 2, false},
      {"above the clip within the margin", {10, 50, 50, 98}, 2, true},
      {"right of the viewport", {805, 150, 900, 200}, 2, false},
      {"right of the viewport within a blur's reach", {805, 150, 900, 200}, 8, true},
      {"left of the window", {-50, 150, -3, 200}, 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(on_screen(c.painted, clip, 800, 600, c.margin), c.want) << c.name;
  EXPECT_EQ(paint_extent(2, 3, 1.5f, 2), 3 * 2 * 2 + 3 * 1.5f * 2);
}

}  // namespace
}  // namespace quon::runtime::paint::place
