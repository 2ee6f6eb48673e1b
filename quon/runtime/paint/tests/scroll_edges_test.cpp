// Scroll-edge fades against the smoothstep they are drawn with, which edges a viewport's axes
// fade, growing rows and painted offsets.
#include "quon/runtime/paint/scroll_edges.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quon::runtime::paint::scroll_edges {
namespace {

double smoothstep(double x) {
  return x * x * (3 - 2 * x);
}

// The coverage the shader draws at the viewport's top edge: the ramp rises from 0 at its origin
// to 1 a fade length inward.
double top_edge_coverage(const turn::ClipState& st, float edge) {
  const float w = st.fade_widths[1];
  if (w == 0) return 1;
  return smoothstep((edge - st.fade_edges.y0) / w);
}

TEST(ScrollEdges, CoverageAtTheEdgeFallsLinearlyWithTheScrolledDistance) {
  for (int i = 1; i < 100; ++i) {
    const float t = float(i) / 100;
    const Partial p = partial(10, t);
    // The ramp's visible part stays a = 10 long.
    EXPECT_NEAR(p.length * (1 - p.q), 10, 1e-4) << t;
    EXPECT_NEAR(smoothstep(p.q), 1 - t, 2e-5) << t;
  }
  EXPECT_EQ(partial(10, 0).length, 0);
  EXPECT_EQ(partial(0, 0.5f).length, 0);
  EXPECT_EQ(partial(10, 1).length, 10);
  EXPECT_EQ(partial(10, 1).q, 0);
  EXPECT_EQ(partial(10, std::nanf("")).length, 0);
}

TEST(ScrollEdges, AViewportScrolledHalfWayShowsItsTopAtHalfCoverage) {
  const Box rect{0, 100, 400, 500};
  struct Case {
    double offset;
    double top_coverage;
  };
  // At scale 2 an edge fade of 12 pt is 24 px.
  for (const Case c : {Case{0, 1}, Case{7.5, 0.5}, Case{15, 0}, Case{40, 0}}) {
    turn::ClipState st;
    ScrollView v{.axes = Axes::Vertical, .edge_fade = 12, .offset_y = c.offset, .max_y = 100};
    clip_descendants(st, rect, {}, v, 2);
    EXPECT_NEAR(top_edge_coverage(st, rect.y0), c.top_coverage, 1e-6) << c.offset;
    EXPECT_EQ(st.clip, rect);
  }
}

TEST(ScrollEdges, AxesFollowingAndTheClipFadeOption) {
  const Box rect{0, 0, 400, 400};
  ScrollView v{.axes = Axes::Vertical,
               .edge_fade = 10,
               .offset_x = 50,
               .max_x = 100,
               .offset_y = 50,
               .max_y = 100};
  turn::ClipState st;
  clip_descendants(st, rect, {true, {3, 0, 0, 0}}, v, 1);
  EXPECT_EQ(st.fade_widths[0], 3);  // the element's own fade; no scroll fade sideways
  EXPECT_EQ(st.fade_widths[2], 0);
  EXPECT_EQ(st.fade_widths[1], 10);
  EXPECT_EQ(st.fade_widths[3], 10);
  // Following the tail: no bottom fade.
  v.followed = 100;
  st = {};
  clip_descendants(st, rect, {}, v, 1);
  EXPECT_EQ(st.fade_widths[3], 0);
  EXPECT_EQ(st.fade_widths[1], 10);
  // Without an edge fade a viewport still clips.
  st = {};
  clip_descendants(st, {10, 20, 30, 40}, {}, ScrollView{}, 1);
  EXPECT_EQ(st.clip, (Box{10, 20, 30, 40}));
  EXPECT_EQ(st.fade_widths, (std::array<float, 4>{}));
  // Both axes fade sideways too.
  v = {.axes = Axes::Both, .edge_fade = 10, .offset_x = 50, .max_x = 100};
  st = {};
  clip_descendants(st, rect, {}, v, 1);
  EXPECT_EQ(st.fade_widths[0], 10);
  EXPECT_EQ(st.fade_widths[2], 10);
  EXPECT_EQ(st.fade_widths[1], 0);
}

TEST(ScrollEdges, ANarrowerChildFadeWithinTheParentsRampKeepsTheParents) {
  turn::ClipState st;
  st.clip = {0, 0, 400, 400};
  st.fade_widths = {0, 20, 0, 0};
  st.fade_edges = {0, 0, 400, 400};
  clip_descendants(st, {0, 10, 400, 400}, {true, {0, 5, 0, 0}}, std::nullopt, 1);
  EXPECT_EQ(st.fade_widths[1], 20);
  EXPECT_EQ(st.fade_edges.y0, 0);
  EXPECT_EQ(st.clip, (Box{0, 10, 400, 400}));
}

TEST(ScrollEdges, GrowingRowsClipTheirBottomAndRidingRowsTheirTop) {
  const Box row{0, 50, 200, 80};
  turn::ClipState st;
  growing_row(st, row, 6, false, 2);
  EXPECT_EQ(st.clip.y1, 80);
  EXPECT_EQ(st.clip.y0, kUnboundedBox.y0);
  EXPECT_EQ(st.fade_widths[3], 12);
  EXPECT_EQ(st.fade_edges.y1, 80);
  st = {};
  growing_row(st, row, 0, true, 2);
  EXPECT_EQ(st.clip, (Box{kUnboundedBox.x0, 50, kUnboundedBox.x1, 80}));
  EXPECT_EQ(st.fade_widths[3], 0);
  st = {};
  growing_row(st, row, -1, true, 2);
  EXPECT_EQ(st.clip, kUnboundedBox);
}

TEST(ScrollEdges, PaintedOffsetsLandOnDevicePixels) {
  EXPECT_EQ(painted_offset(10.26, 2), 10.5f);
  EXPECT_EQ(painted_offset(10.25, 2), 10.5f);  // 20.5 px rounds away from zero
  EXPECT_EQ(painted_offset(-10.25, 2), -10.5f);
  EXPECT_EQ(painted_offset(10.2, 2), 10);
}

}  // namespace
}  // namespace quon::runtime::paint::scroll_edges
