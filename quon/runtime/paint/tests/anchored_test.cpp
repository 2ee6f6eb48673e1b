// Anchored and sticky placement in the walk: a pop-up placed against its painted anchor, zoomed
// with the anchor's ancestors about the point facing the anchor; sticky nodes' containers,
// limits and shifts.
#include <gtest/gtest.h>

#include <bit>

#include "quon/runtime/anchor.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/paint/tests/fill_build.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace {

using A = std::array<float, 4>;

class Placed : public testing::TableTest {
 protected:
  uint32_t node(std::optional<uint32_t> parent, quon::motion::Rect r, Color fill = {0, 0, 0, 0}) {
    return placed(parent, r, fill);
  }
  void anchor_to(uint32_t i, uint32_t target, uint8_t side, uint8_t align, float gap) {
    rt.nodes[target].flight = "target" + std::to_string(target);
    AnchorSpec a;
    a.key = *rt.nodes[target].flight;
    a.side = side;
    a.align = align;
    a.gap = gap;
    cold(i).anchor = a;
  }
  void scroller(uint32_t i, element::ScrollAxes axis) {
    cold(i).scroll_viewport = 0;
    cold(i).scroll_mode = axis;
  }
  void sticky(uint32_t i, float inset, uint8_t edge) {
    rt.nodes[i].sticky = {std::bit_cast<uint32_t>(inset), edge, scroll::sticky::Mode::Top};
    paint::own(rt).any_sticky = true;
  }
  A shown(uint32_t i) const { return rt.paint_state.presented_rects[i]; }
  void run(PaintBuild& b) {
    rt.scene.present();
    b.run();
    EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  }
  void run() {
    FillBuild b(rt);
    run(b);
  }
};

TEST_F(Placed, APopUpBelowAButtonMovesToWhereTheAnchorPlacesIt) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300});
  const uint32_t button = node(root, {100, 50, 80, 30});
  const uint32_t pop = node(root, {0, 200, 120, 60});
  anchor_to(pop, button, anchor::kBelow, anchor::kCenter, 4);
  run();
  // Centred under the button, 4 points below it.
  EXPECT_EQ(shown(pop), (A{80, 84, 120, 60}));
  const Inh& h = rt.paint_state.inh_table[pop];
  EXPECT_EQ(h.offset, (std::array<float, 2>{84 - 200, 80}));
  EXPECT_EQ(h.zoom_scale, 1);
  EXPECT_EQ(h.snap_origin, (std::array<float, 2>{0, 0}));
}

TEST_F(Placed, APopUpTakesTheZoomOfItsAnchorsAncestorsAboutTheEdgeFacingIt) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300});
  const uint32_t panel = node(root, {0, 0, 400, 300});
  rt.nodes[panel].zoom = 0.5f;
  const uint32_t button = node(panel, {100, 50, 80, 30});
  const uint32_t pop = node(root, {0, 200, 120, 60});
  anchor_to(pop, button, anchor::kBelow, anchor::kCenter, 4);
  run();
  // The button as painted, halved about the panel's centre.
  const A b = shown(button);
  EXPECT_EQ(b, (A{150, 100, 40, 15}));
  // Half the size and half the gap, centred under the painted button.
  AnchorSpec spec;
  spec.side = anchor::kBelow;
  spec.align = anchor::kCenter;
  spec.gap = 2;
  const auto at = anchor::anchor_position(spec, {b[0], b[1], b[0] + b[2], b[1] + b[3]}, 60, 30,
                                          rt.viewport[0], rt.viewport[1]);
  EXPECT_EQ(shown(pop), (A{at[0], at[1], 60, 30}));
  const Inh& h = rt.paint_state.inh_table[pop];
  EXPECT_EQ(h.zoom_scale, 0.5f);
  // The pivot: the middle of the pop-up's top edge.
  EXPECT_EQ(h.zoom_source, (std::array<float, 2>{at[0] + 30, at[1]}));
  EXPECT_EQ(h.still_scale, 0.5f);
}

// Marks the given nodes as moving in scale, as placement does for a scaling node.
class MovingBuild : public FillBuild {
 public:
  MovingBuild(Core& rt, uint32_t moving) : FillBuild(rt), moving_(moving) {}

 protected:
  void hand_down(Visit& v) override {
    if (v.node == moving_) v.inh.scale_motion = ScaleMotion::Fixed;
    FillBuild::hand_down(v);
  }

 private:
  uint32_t moving_;
};

TEST_F(Placed, AnAnchorWhoseParentMovesInScaleHandsDownNoStillZoom) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300});
  const uint32_t panel = node(root, {0, 0, 400, 300});
  rt.nodes[panel].zoom = 0.5f;
  const uint32_t button = node(panel, {100, 50, 80, 30});
  const uint32_t pop = node(root, {0, 200, 120, 60});
  anchor_to(pop, button, anchor::kBelow, anchor::kCenter, 4);
  MovingBuild b(rt, panel);
  run(b);
  const Inh& h = rt.paint_state.inh_table[pop];
  EXPECT_EQ(h.zoom_scale, 0.5f);
  EXPECT_EQ(h.scale_motion, ScaleMotion::Fixed);
  EXPECT_EQ(h.still_scale, 1);
  EXPECT_EQ(h.still_source, (std::array<float, 2>{0, 0}));
}

TEST_F(Placed, AnAnchorLaterInTableOrderLeavesTheNodeWhereItIs) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300});
  const uint32_t pop = node(root, {0, 200, 120, 60});
  const uint32_t button = node(root, {100, 50, 80, 30});
  anchor_to(pop, button, anchor::kBelow, anchor::kCenter, 4);
  run();
  EXPECT_EQ(shown(pop), (A{0, 200, 120, 60}));
}

// A vertical scroll view at y 130, a horizontal one inside it, a growing row whose content box
// spans 100 to 160, a wrapper reaching past the row, and a 20-point header in the wrapper.
class StickyTree : public Placed {
 protected:
  StickyTree() {
    root = node(std::nullopt, {0, 0, 400, 600});
    view = node(root, {0, 130, 300, 400});
    scroller(view, element::ScrollAxes::Vertical);
    across = node(view, {0, 0, 300, 600});
    scroller(across, element::ScrollAxes::Horizontal);
    row = node(across, {0, 100, 300, 60});
    wrap = node(row, {0, 90, 300, 200});
    header = node(wrap, {0, 120, 300, 20});
  }
  // Marks the row as growing, at its laid-out height.
  class Growing : public FillBuild {
   public:
    Growing(Core& rt, uint32_t row) : FillBuild(rt), row_(row) {}

   protected:
    void collect_growth_rows() override { paint::own(rt).growth_heights[row_] = 60; }

   private:
    uint32_t row_;
  };
  void run_growing() {
    Growing b(rt, row);
    run(b);
  }
  uint32_t root, view, across, row, wrap, header;
};

TEST_F(StickyTree, ATopHeaderInAGrowingRowStopsAtTheRowsLimits) {
  sticky(header, 0, 0);
  run_growing();
  const StickyLimits lim = sticky_limits(rt, header, place::StickyEdge::Top);
  EXPECT_EQ(lim.container, view);  // not the horizontal scroll view between them
  EXPECT_EQ(lim.box.top_limit, 100);
  EXPECT_EQ(lim.box.bottom_limit, 160);
  EXPECT_EQ(lim.box.viewport_top, 130);
  // Pinned to the viewport's top: 10 points down, inside the row's limits.
  EXPECT_EQ(rt.paint_state.sticky_shifts[header], 10);
  EXPECT_EQ(shown(header)[1], 130);
}

TEST_F(StickyTree, WithoutGrowthTheWrappersLimitsHold) {
  sticky(header, 0, 0);
  run();
  const StickyLimits lim = sticky_limits(rt, header, place::StickyEdge::Top);
  EXPECT_EQ(lim.box.top_limit, 90);
  EXPECT_EQ(lim.box.bottom_limit, 290);
}

TEST_F(StickyTree, ShiftsStopAtTheLimitsTable) {
  struct Case {
    const char* name;
    float inset;
    uint8_t edge;
    float shift;
  };
  // Header 120..140 in limits 100..160, viewport 130..530.
  const Case cases[] = {
      {"top, pinned under the viewport's top", 0, 0, 10},
      {"top with an inset, held at the limit", 30, 0, 20},
      {"bottom, already inside the viewport", 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sticky(header, c.inset, c.edge);
    run_growing();
    EXPECT_EQ(rt.paint_state.sticky_shifts[header], c.shift);
    EXPECT_EQ(shown(header)[1], 120 + c.shift);
  }
}

TEST_F(StickyTree, ALeftStickyNodeIgnoresVerticalScrollViewsAndGrowingRows) {
  sticky(header, 0, 2);
  run_growing();
  const StickyLimits lim = sticky_limits(rt, header, place::StickyEdge::Left);
  EXPECT_EQ(lim.container, across);
  EXPECT_EQ(lim.box.top_limit, 90);  // the wrapper's, not narrowed by the row
  EXPECT_EQ(lim.box.left_limit, 0);
}

TEST_F(StickyTree, APinnedHeaderKeepsItsContentBottomAboveItsGrowingAncestors) {
  sticky(header, 0, 0);
  rt.nodes[row].content_inset = {0, 0, 0, 6};
  rt.nodes[header].content_inset = {0, 0, 0, 2};
  scroll::own(rt).sticky_headers = {{rt.nodes[header].key_path, 4}};
  run_growing();
  const StickyLimits lim = sticky_limits(rt, header, place::StickyEdge::Top);
  EXPECT_EQ(lim.box.top_limit, -place::kInf);
  // The row's bottom limit 154 less (154 − 138): the header's content bottom stays 16 above.
  EXPECT_EQ(lim.box.bottom_limit, 154 - ((160 - 6) - (140 - 2)));
  const auto st = sticky_settings(rt, header);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->inset, 4);
  EXPECT_EQ(st->edge, place::StickyEdge::Top);
}

}  // namespace
}  // namespace quon::runtime::paint
