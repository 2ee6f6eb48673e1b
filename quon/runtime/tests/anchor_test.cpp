// Anchors: placement against a target with flips and clamps, layout-time resolution, the fit
// rule, the zoom carried along the anchor chain and the paint-time place.
#include "quon/runtime/anchor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quon/motion/ids.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

using anchor::anchor_position;

AnchorSpec spec(uint8_t side, uint8_t align, float gap, std::string target = "t") {
  AnchorSpec s;
  s.key = std::move(target);
  s.side = side;
  s.align = align;
  s.gap = gap;
  return s;
}

// The placement rules said another way: a side or an alignment is kept when the element fits
// there, or when the other one does not fit either; then the element is kept inside the
// margins on the cross axis and below the leading margin on the main axis.
std::array<float, 2> oracle(uint8_t side, uint8_t align, float gap, Box t, float w, float h,
                            float vw, float vh) {
  const float m = 8;
  const bool vertical = side < 2;
  const float lo = vertical ? t.y0 : t.x0, hi = vertical ? t.y1 : t.x1;
  const float size = vertical ? h : w, extent = vertical ? vh : vw;
  const float before = lo - gap - size, after = hi + gap;
  const bool before_fits = before >= m, after_fits = after + size <= extent - m;
  const bool prefer_before = side == 0 || side == 2;
  float main;
  if (prefer_before) {
    main = before_fits || !after_fits ? before : after;
  } else {
    main = after_fits || !before_fits ? after : before;
  }

  const float clo = vertical ? t.x0 : t.y0, chi = vertical ? t.x1 : t.y1;
  const float csize = vertical ? w : h, cext = vertical ? vw : vh;
  const float start = clo, end = chi - csize;
  const bool start_fits = start + csize <= cext - m, end_fits = end >= m;
  float cross;
  if (align == 0) {
    cross = start_fits || !end_fits ? start : end;
  } else if (align == 1) {
    cross = (clo + chi - csize) / 2;
  } else {
    cross = end_fits || !start_fits ? end : start;
  }
  cross = std::max(m, std::min(cross, std::max(cext - csize - m, m)));
  main = std::max(main, m);
  return vertical ? std::array<float, 2>{cross, main} : std::array<float, 2>{main, cross};
}

TEST(AnchorPosition, PlacesFlipsAndClampsOnEverySideAndAlignment) {
  const float vw = 800, vh = 600;
  struct Target {
    const char* where;
    Box box;
  };
  const Target targets[] = {
      {"middle", {350, 280, 450, 320}},       {"top edge", {350, 2, 450, 30}},
      {"bottom edge", {350, 560, 450, 590}},  {"left edge", {2, 280, 40, 320}},
      {"right edge", {760, 280, 798, 320}},   {"top-left", {0, 0, 30, 20}},
      {"bottom-right", {770, 580, 800, 600}}, {"wide", {0, 280, 800, 320}},
  };
  const std::array<float, 2> sizes[] = {{80, 40}, {300, 200}, {900, 700}};
  for (const Target& t : targets) {
    for (const auto& [w, h] : sizes) {
      for (uint8_t side = 0; side < 4; ++side) {
        for (uint8_t align = 0; align < 3; ++align) {
          const auto got = anchor_position(spec(side, align, 6), t.box, w, h, vw, vh);
          const auto want = oracle(side, align, 6, t.box, w, h, vw, vh);
          EXPECT_EQ(got, want) << t.where << " " << w << "x" << h << " side " << int(side)
                               << " align " << int(align);
        }
      }
    }
  }
}

TEST(AnchorPosition, WorkedExamples) {
  struct Case {
    const char* what;
    uint8_t side, align;
    Box target;
    std::array<float, 2> expected;
  };
  const Case cases[] = {
      {"below at the start", anchor::kBelow, anchor::kStart, {100, 100, 200, 130}, {100, 136}},
      {"below flips above at the bottom",
       anchor::kBelow,
       anchor::kStart,
       {100, 560, 200, 590},
       {100, 514}},
      {"end switches to start, then clamps",
       anchor::kAbove,
       anchor::kEnd,
       {2, 100, 40, 130},
       {8, 54}},
      {"centre never switches, only clamps",
       anchor::kBelow,
       anchor::kCenter,
       {0, 100, 20, 130},
       {8, 136}},
      {"right of the target", anchor::kRight, anchor::kStart, {100, 100, 200, 130}, {206, 100}},
      {"left flips right at the left edge",
       anchor::kLeft,
       anchor::kStart,
       {10, 100, 60, 130},
       {66, 100}},
      {"sides above 3 place like right", 9, anchor::kStart, {100, 100, 200, 130}, {206, 100}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(anchor_position(spec(c.side, c.align, 6), c.target, 80, 40, 800, 600), c.expected)
        << c.what;
  }
}

TEST(AnchorPosition, ANonNumberOnTheMainAxisBecomesTheMargin) {
  const auto at = anchor_position(spec(anchor::kBelow, anchor::kStart, NAN), {100, 100, 200, 130},
                                  80, 40, 800, 600);
  EXPECT_EQ(at[1], 8);
}

class AnchorTable : public testing::TableTest {
 protected:
  // root ─ holder (zoom z_holder) ─ target (flight "t")
  //      └ pop (anchored to "t")
  void build(float z_holder = 1) {
    root = add("root");
    holder = add("root/holder", root);
    target = add("root/holder/target", holder);
    pop = add("root/pop", root);
    rt.nodes[target].flight = "t";
    rt.nodes[holder].zoom = z_holder;
    rt.nodes[holder].abs = {100, 100, 300, 300};
    rt.nodes[target].abs = {150, 150, 170, 170};
    cold(pop).anchor = spec(anchor::kBelow, anchor::kStart, 4);
  }
  uint32_t root = 0, holder = 0, target = 0, pop = 0;
};

TEST_F(AnchorTable, StepUpFollowsTheTargetThenParents) {
  build();
  EXPECT_EQ(anchor::step_up(rt.nodes, pop), target);
  EXPECT_EQ(anchor::step_up(rt.nodes, target), holder);
  EXPECT_EQ(anchor::step_up(rt.nodes, root), std::nullopt);
  // A target after the anchored node is no target.
  cold(holder).anchor = spec(anchor::kBelow, anchor::kStart, 4);
  EXPECT_EQ(anchor::step_up(rt.nodes, holder), root);
}

TEST_F(AnchorTable, InheritedZoomMultipliesTheTargetsAncestors) {
  struct Case {
    const char* what;
    float holder_zoom, root_zoom, own_zoom;
    uint8_t flags;
    float expected;
  };
  const Case cases[] = {
      {"no zoom", 1, 1, 1, 0, 1},
      {"zoomed parent", 2, 1, 1, 0, 2},
      {"nested zooms multiply", 2, 1.5f, 1, 0, 3},
      {"own zoom inherits nothing", 2, 1, 1.25f, 0, 1},
      {"keep unzoomed", 2, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    rt.nodes.clear();
    build(c.holder_zoom);
    rt.nodes[root].zoom = c.root_zoom;
    rt.nodes[pop].zoom = c.own_zoom;
    cold(pop).anchor->keep_unzoomed = c.flags;
    EXPECT_FLOAT_EQ(anchor::inherited_zoom(rt.nodes, pop), c.expected) << c.what;
  }
}

TEST_F(AnchorTable, AnAnchoredAncestorOnTheWayAddsItsOwnInheritedZoomAndStops) {
  // base (zoom 2) ─ mark (flight "m")
  // menu (anchored to "m", zoom 1) ─ item (flight "t")
  // pop (anchored to "t")
  const uint32_t base = add("base");
  const uint32_t mark = add("base/mark", base);
  const uint32_t menu = add("menu");
  const uint32_t item = add("menu/item", menu);
  const uint32_t tip = add("tip");
  rt.nodes[base].zoom = 2;
  rt.nodes[mark].flight = "m";
  rt.nodes[item].flight = "t";
  rt.nodes[menu].zoom = 1.5f;
  cold(menu).anchor = spec(anchor::kBelow, anchor::kStart, 0, "m");
  cold(tip).anchor = spec(anchor::kBelow, anchor::kStart, 0, "t");
  // The menu's own zoom is not 1, so it inherits nothing: 1.5 x 1.
  EXPECT_FLOAT_EQ(anchor::inherited_zoom(rt.nodes, tip), 1.5f);
  rt.nodes[menu].zoom = 1;
  EXPECT_FLOAT_EQ(anchor::inherited_zoom(rt.nodes, tip), 2);
}

TEST_F(AnchorTable, AnimatedZoomUsesTheRunningTrack) {
  build(2);
  rt.nodes[holder].zoom_animated = true;
  EXPECT_FLOAT_EQ(anchor::animated_inherited_zoom(rt.nodes, pop, rt.scene), 2);  // not in scene
  mount(holder);
  rt.scene.store().set<float>(rt.nodes[holder].id, anchor::kZoomProp,
                              *quon::motion::prop::category(anchor::kZoomProp), 3.0f);
  EXPECT_FLOAT_EQ(anchor::animated_inherited_zoom(rt.nodes, pop, rt.scene), 3);
  EXPECT_FLOAT_EQ(anchor::inherited_zoom(rt.nodes, pop), 2);
}

// Scaling by f about pivot p.
std::array<float, 2> scaled(std::array<float, 2> q, std::array<float, 2> p, float f) {
  return {p[0] + (q[0] - p[0]) * f, p[1] + (q[1] - p[1]) * f};
}

TEST_F(AnchorTable, ZoomedRectComposesTheZoomsFromTheRootDown) {
  build(2);
  rt.nodes[root].zoom = 3;
  rt.nodes[root].abs = {0, 0, 800, 600};
  rt.nodes[root].origin = quon::motion::Pair{0, 0};
  const Box r = anchor::zoomed_rect(rt.nodes, rt.scroll_stage.scrolls, target, rt.nodes[target].abs,
                                    800, 600);
  // Inner zoom about the holder's centre first, then the root's about its top-left.
  const auto a = scaled(scaled({150, 150}, {200, 200}, 2), {0, 0}, 3);
  const auto b = scaled(scaled({170, 170}, {200, 200}, 2), {0, 0}, 3);
  EXPECT_FLOAT_EQ(r.x0, a[0]);
  EXPECT_FLOAT_EQ(r.y0, a[1]);
  EXPECT_FLOAT_EQ(r.x1, b[0]);
  EXPECT_FLOAT_EQ(r.y1, b[1]);
}

TEST_F(AnchorTable, ZoomedRectOfAnAnchoredNodeIgnoresItsTreeAncestors) {
  build(2);
  rt.nodes[pop].abs = {150, 174, 230, 214};
  const Box r =
      anchor::zoomed_rect(rt.nodes, rt.scroll_stage.scrolls, pop, rt.nodes[pop].abs, 800, 600);
  // The pop inherits 2 from its target's holder and scales about its own top-left corner.
  EXPECT_EQ(r, (Box{150, 174, 310, 254}));
}

class AnchorLayout : public AnchorTable {
 protected:
  void lay_out(float pop_height) {
    rt.layout.viewport_w = 800;
    rt.layout.viewport_h = 600;
    rt.layout.nodes.resize(rt.nodes.size());
    auto set = [&](uint32_t i, float x, float y, float w, float h) {
      rt.layout.nodes[i].result = {x, y, w, h, {}};
    };
    set(root, 0, 0, 800, 600);
    set(holder, 0, 240, 300, 100);
    set(target, 100, 40, 100, 40);  // absolute (100, 280, 200, 320)
    set(pop, 5, 5, 120, pop_height);
  }
};

TEST_F(AnchorLayout, ResolveGivesIdsAndPlacesAnchoredNodesAgainstTheirTarget) {
  build();
  for (auto& n : rt.nodes)
    n.id = 0;
  lay_out(100);
  anchor::resolve_anchors(rt.layout, rt.nodes, rt.scroll_stage.scrolls);
  EXPECT_EQ(rt.nodes[target].abs, (Box{100, 280, 200, 320}));
  EXPECT_EQ(rt.nodes[pop].abs, (Box{100, 324, 220, 424}));
  EXPECT_EQ(rt.layout.nodes[pop].result.x, 100);  // relative to the root at (0, 0)
  EXPECT_EQ(rt.layout.nodes[pop].result.y, 324);
  // Ids are the store's, stable for a key path across resolutions.
  const NodeId pop_id = rt.nodes[pop].id;
  EXPECT_NE(pop_id, 0u);
  EXPECT_EQ(rt.layout.index_of.at(pop_id), pop);
  for (auto& n : rt.nodes)
    n.id = 0;
  anchor::resolve_anchors(rt.layout, rt.nodes, rt.scroll_stage.scrolls);
  EXPECT_EQ(rt.nodes[pop].id, pop_id);
}

TEST_F(AnchorLayout, ATargetAfterTheAnchoredNodeLeavesItsFlexPosition) {
  build();
  rt.nodes[target].flight.reset();
  const uint32_t late = add("root/late", root);
  rt.nodes[late].flight = "t";
  lay_out(100);
  rt.layout.nodes.resize(rt.nodes.size());
  anchor::resolve_anchors(rt.layout, rt.nodes, rt.scroll_stage.scrolls);
  EXPECT_EQ(rt.nodes[pop].abs, (Box{5, 5, 125, 105}));
}

TEST_F(AnchorLayout, ScrolledTargetsArePlacedWhereTheyAreShown) {
  build();
  lay_out(100);
  scroll::own(rt).scrolls[rt.nodes[holder].id].offset_y = 30;
  anchor::resolve_anchors(rt.layout, rt.nodes, rt.scroll_stage.scrolls);
  EXPECT_EQ(rt.nodes[pop].abs.y0, 294);
}

TEST_F(AnchorLayout, FitLimitsAnElementThatFitsOnNeitherSide) {
  build();
  lay_out(400);
  cold(pop).anchor->fit = 1;
  anchor::resolve_anchors(rt.layout, rt.nodes, rt.scroll_stage.scrolls);
  ASSERT_EQ(anchor::apply_fit(rt.layout, rt.nodes, rt.scroll_stage.scrolls), 1u);
  EXPECT_EQ(rt.layout.nodes[pop].style.to_style().max_size.height,
            layout::engine::Dimension::points(267));
  EXPECT_TRUE(rt.layout.nodes[pop].dirty);
  EXPECT_TRUE(rt.layout.nodes[root].dirty);
  EXPECT_FALSE(rt.layout.nodes[holder].dirty);

  // The second layout gives it the limited height: it now sits below and fits.
  rt.layout.nodes[pop].result.height = 267;
  anchor::resolve_anchors(rt.layout, rt.nodes, rt.scroll_stage.scrolls);
  EXPECT_EQ(rt.nodes[pop].abs.y0, 324);
  EXPECT_LE(rt.nodes[pop].abs.y1, 592);
  EXPECT_EQ(anchor::apply_fit(rt.layout, rt.nodes, rt.scroll_stage.scrolls), 0u);
}

TEST_F(AnchorLayout, FitDividesTheLimitByTheInheritedZoom) {
  build(2);
  lay_out(400);
  cold(pop).anchor->fit = 1;
  anchor::resolve_anchors(rt.layout, rt.nodes, rt.scroll_stage.scrolls);
  rt.nodes[holder].abs = {0, 240, 300, 340};
  // The target shows at (100, 280, 200, 320) zoomed by 2 about the holder's centre (150, 290):
  // (50, 270, 250, 350); the gap doubles to 8. Near space 270 - 8 - 8 = 254, far 592 - 358.
  ASSERT_EQ(anchor::apply_fit(rt.layout, rt.nodes, rt.scroll_stage.scrolls), 1u);
  EXPECT_EQ(rt.layout.nodes[pop].style.to_style().max_size.height,
            layout::engine::Dimension::points(std::floor(254 - 0.5f) / 2));
}

TEST_F(AnchorLayout, WithoutFitNothingIsLimited) {
  build();
  lay_out(400);
  anchor::resolve_anchors(rt.layout, rt.nodes, rt.scroll_stage.scrolls);
  EXPECT_EQ(anchor::apply_fit(rt.layout, rt.nodes, rt.scroll_stage.scrolls), 0u);
}

TEST_F(AnchorTable, PaintPlaceWithoutZoomMovesToThePlacement) {
  build();
  rt.nodes[pop].rect = {0, 0, 80, 40};
  const auto place = anchor::paint_place(rt.nodes, rt.scroll_stage.scrolls, rt.scene, pop,
                                         Box{100, 100, 200, 130}, {10, 20}, 800, 600);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->zoom, 1);
  EXPECT_EQ(place->move, (std::array<float, 2>{90, 114}));
}

TEST_F(AnchorTable, PaintPlaceUnderAZoomedParentScalesAboutTheEdgeFacingTheTarget) {
  build(2);
  rt.nodes[pop].rect = {0, 0, 80, 40};
  const Box painted{200, 200, 300, 260};
  for (uint8_t align : {anchor::kStart, anchor::kCenter, anchor::kEnd}) {
    cold(pop).anchor->align = align;
    const std::array<float, 2> current{30, 40};
    const auto place = anchor::paint_place(rt.nodes, rt.scroll_stage.scrolls, rt.scene, pop,
                                           painted, current, 800, 600);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->zoom, 2);
    // Gap and size double for the placement.
    const auto want = anchor_position(spec(anchor::kBelow, align, 8), painted, 160, 80, 800, 600);
    // The pivot sits on the top edge (the one facing the target).
    EXPECT_EQ(place->pivot[1], want[1]);
    // Drawn: the box moved by `move`, scaled by 2 about the pivot, lands at the placement.
    const auto origin =
        std::array<float, 2>{current[0] + place->move[0], current[1] + place->move[1]};
    const auto lands = scaled(origin, place->pivot, 2);
    EXPECT_FLOAT_EQ(lands[0], want[0]) << int(align);
    EXPECT_FLOAT_EQ(lands[1], want[1]) << int(align);
  }
}

TEST_F(AnchorTable, PaintPlaceAboveAnUnpaintedTargetUsesTheZoomedLayout) {
  build(2);
  rt.nodes[pop].rect = {0, 0, 80, 40};
  cold(pop).anchor->side = anchor::kAbove;
  const auto place = anchor::paint_place(rt.nodes, rt.scroll_stage.scrolls, rt.scene, pop, Box{},
                                         {0, 0}, 800, 600);
  ASSERT_TRUE(place);
  // Target (150, 150, 170, 170) zoomed by 2 about (200, 200): (100, 100, 140, 140); above it
  // with gap 8 and height 80 the element's top is 12, and its pivot is its bottom edge.
  EXPECT_EQ(place->pivot, (std::array<float, 2>{100, 92}));
}

TEST_F(AnchorTable, PaintPlaceWithoutATargetLeavesTheNode) {
  build();
  rt.nodes[target].flight = "other";
  EXPECT_FALSE(anchor::paint_place(rt.nodes, rt.scroll_stage.scrolls, rt.scene, pop, Box{}, {0, 0},
                                   800, 600));
}

}  // namespace
}  // namespace quon::runtime
