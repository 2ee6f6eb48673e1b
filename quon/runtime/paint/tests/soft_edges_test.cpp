// Soft scroll edges in the walk: a viewport's edge fade reaching its children, the painted
// offsets written back into its scroll state, and a stuck header's fade taken at its container's
// level.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/paint/tests/fill_build.h"
#include "quon/runtime/paint/tests/text_golden.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/soft_edges.h"
#include "quon/runtime/scroll/sticky.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace soft_edges_test {
namespace {

using Axes = element::ScrollAxes;

constexpr Color kGrey{0.5f, 0.5f, 0.5f, 1};

double smoothstep(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3 - 2 * x);
}

// The coverage the shader draws at a top edge for a fade (width, origin), device pixels.
double coverage_at(float edge, float width, float origin) {
  if (width == 0) return 1;
  return smoothstep((edge - origin) / std::fabs(width));
}

class SoftEdges : public testing::TableTest {
 protected:
  SoftEdges() { root = placed(std::nullopt, {0, 0, 400, 600}); }
  // A viewport 100 points wide at column x, 100..400 points down, its content scrolled by
  // `offset` of 200 down and 30 of 60 across.
  uint32_t viewport(float fade, double offset, Axes axes = Axes::Vertical, float x = 0) {
    const uint32_t view = placed(root, {x, 100, 100, 300});
    cold(view).scroll_viewport = 0;
    cold(view).scroll_mode = axes;
    cold(view).edge_fade = fade;
    scroll::ScrollState& st = scroll::own(rt).scrolls[rt.nodes[view].id];
    st.offset_y = offset;
    st.max_y = 200;
    st.offset_x = 30;
    st.max_x = 60;
    return view;
  }
  void run() {
    rt.scene.present();
    FillBuild b(rt);
    b.run();
    EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  }
  // The top fade a viewport hands its children.
  std::pair<float, float> top_fade(uint32_t view) const {
    const Inh& in = rt.paint_state.inh_table[view];
    return {in.fade_widths2[1], in.fade_origins2.y0};
  }
  uint32_t root = 0;
};

TEST_F(SoftEdges, TheTopEdgeFadesInOverTheFirstFifteenPointsScrolled) {
  struct Case {
    double offset;
    double coverage;  // at the viewport's top edge
  };
  const Case cases[] = {{0, 1}, {3.75, 0.75}, {7.5, 0.5}, {15, 0}, {60, 0}};
  std::vector<uint32_t> views;
  for (const Case& c : cases)
    views.push_back(viewport(12, c.offset, Axes::Vertical, 100.0f * float(views.size())));
  run();
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto [w, origin] = top_fade(views[k]);
    EXPECT_NEAR(coverage_at(200, w, origin), cases[k].coverage, 1e-5) << cases[k].offset;
    // The visible part of the ramp stays 12 points (24 px) long once it shows.
    if (cases[k].offset > 0) {
      EXPECT_NEAR(w - (200 - origin), 24, 1e-3) << cases[k].offset;
    }
  }
}

TEST_F(SoftEdges, ACardUnderAHalfFadedTopIsPrinted) {
  const uint32_t view = viewport(12, 7.5);
  placed(view, {20, 100, 60, 40}, kGrey);
  run();
  expect_golden("soft_scroll_edge", print(rt.paint_state.paint));
  // Painted offsets go back into the scroll state on whole device pixels.
  const scroll::ScrollState& st = scroll::own(rt).scrolls[rt.nodes[view].id];
  EXPECT_EQ(st.painted_y, 7.5f);
  EXPECT_EQ(st.painted_x, 0) << "a vertical viewport paints no horizontal offset";
}

TEST_F(SoftEdges, OnlyTheViewportsAxesFadeAndHardEdgesStillClip) {
  struct Case {
    const char* name;
    float fade;
    Axes axes;
    bool left, top;  // faded edges
  };
  const Case cases[] = {
      {"vertical", 10, Axes::Vertical, false, true},
      {"horizontal", 10, Axes::Horizontal, true, false},
      {"both", 10, Axes::Both, true, true},
      {"no fade length", 0, Axes::Both, false, false},
  };
  std::vector<uint32_t> views;
  for (const Case& c : cases)
    views.push_back(viewport(c.fade, 40, c.axes, 100.0f * float(views.size())));
  run();
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Inh& in = rt.paint_state.inh_table[views[k]];
    const float x = 200.0f * float(k);
    EXPECT_EQ(in.fade_widths2[0] != 0, cases[k].left) << cases[k].name;
    EXPECT_EQ(in.fade_widths2[1] != 0, cases[k].top) << cases[k].name;
    EXPECT_EQ(in.clip2, (Box{x, 200, x + 200, 800})) << cases[k].name;
  }
}

TEST_F(SoftEdges, PaintedOffsetsRoundToDevicePixelsWithTheSlack) {
  const uint32_t view = viewport(0, 10.26, Axes::Both);
  scroll::ScrollState& st = scroll::own(rt).scrolls[rt.nodes[view].id];
  st.slack.track.current = 0.5f;
  st.offset_x = 3.1;
  const uint32_t card = placed(view, {0, 100, 50, 50}, kGrey);
  run();
  // (0.5 + 10.26) x 2 = 21.52 px rounds to 22 px: 11 points; 3.1 x 2 = 6.2 px: 3 points.
  EXPECT_EQ(st.painted_y, 11);
  EXPECT_EQ(st.painted_x, 3);
  EXPECT_EQ(rt.paint_state.presented_rects[card][1], 89);
  EXPECT_EQ(rt.paint_state.presented_rects[card][0], -3);
}

class StuckFades : public SoftEdges {
 protected:
  // A header laid out at the content's top, scrolled 7.5 points up (the viewport's top fade half
  // grown in) and stuck at the top.
  void build(float fade) {
    view = viewport(fade, 7.5);
    content = placed(view, {0, 100, 100, 600});
    header = placed(content, {0, 100, 100, 30}, kGrey);
    rt.nodes[header].sticky = {std::bit_cast<uint32_t>(0.0f), 0, scroll::sticky::Mode::Top};
    paint::own(rt).any_sticky = true;
    run();
  }
  uint32_t view = 0, content = 0, header = 0;
};

TEST_F(StuckFades, AStuckHeaderFadesAsItsContainersEdgeWould) {
  build(10);
  EXPECT_EQ(rt.paint_state.sticky_shifts[header], 7.5f);
  // The content gets the half-grown ramp starting above the viewport's top...
  EXPECT_LT(rt.paint_state.inh_table[content].fade_origins.y0, 200);
  // ...the stuck header the viewport's full 20 px fade from its top.
  const Inh& in = rt.paint_state.inh_table[header];
  EXPECT_EQ(in.fade_widths[1], 20);
  EXPECT_EQ(in.fade_origins.y0, 200);
  EXPECT_EQ(in.fade_widths2[1], 20);
  EXPECT_EQ(in.fade_origins2.y0, 200);
}

TEST_F(StuckFades, EdgeFadesByEdgeAndSet) {
  build(10);
  struct Case {
    uint8_t edge, set;
    scroll::soft_edges::EdgeFade want;
  };
  const float far = 1'000'000;
  const Case cases[] = {
      {1, 0, {20, 200}}, {3, 0, {20, 800}}, {3, 1, {20, 800}},
      {0, 0, {0, -far}}, {2, 1, {0, far}},  // a vertical viewport fades no side
  };
  for (const Case& c : cases) {
    // Inherited from above the viewport, so that the viewport's own fade counts.
    const uint32_t above = *rt.nodes[view].parent;
    EXPECT_EQ(scroll::soft_edges::edge_at(rt, content, above, c.edge, c.set == 1), c.want)
        << int(c.edge) << " " << int(c.set);
  }
}

TEST_F(StuckFades, AContainerWithHardEdgesLeavesTheInheritedFades) {
  build(0);
  EXPECT_EQ(rt.paint_state.sticky_shifts[header], 7.5f);
  EXPECT_EQ(rt.paint_state.inh_table[header].fade_widths[1], 0);
}

}  // namespace
}  // namespace soft_edges_test
}  // namespace quon::runtime::paint
