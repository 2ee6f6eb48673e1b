// Turns and content fit in a node's placement: a rotated node paints its subtree upright into a
// turned layer and reports the bounds of its turned corners; a travelling node's content is
// scaled to its presented frame.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/paint/tests/fill_build.h"
#include "quon/runtime/paint/tests/text_golden.h"
#include "quon/runtime/tables.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace turned_test {
namespace {

using A = std::array<float, 4>;

constexpr Color kGrey{0.5f, 0.5f, 0.5f, 1};
constexpr uint8_t kTurnClass = 2;

class Turned : public testing::TableTest {
 protected:
  uint32_t node(std::optional<uint32_t> parent, quon::motion::Rect r, Color fill = kGrey) {
    return placed(parent, r, fill);
  }
  void rotate(uint32_t i, float angle) {
    rt.scene.set_prop<float>(rt.nodes[i].id, quon::motion::prop::ROTATION, kTurnClass, angle);
  }
  void run() {
    rt.scene.present();
    FillBuild b(rt);
    b.run();
    EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  }
  static void expect_near(const A& got, const A& want) {
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(got[i], want[i], 1e-3f) << "lane " << i;
  }
};

TEST_F(Turned, ARotatedCardPaintsItsSubtreeUprightInATurnedLayer) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300});
  const uint32_t card = node(root, {50, 50, 100, 40});
  node(card, {60, 60, 20, 20}, {0.8f, 0.2f, 0.2f, 1});
  node(root, {250, 50, 40, 40});
  rotate(card, std::numbers::pi_v<float> / 2);
  run();
  expect_golden("turned_card", print(rt.paint_state.paint));
  // A quarter turn about the card's centre (100, 70): the bounds stand upright, 40 by 100.
  expect_near(rt.paint_state.presented_rects[card], {80, 20, 40, 100});
  EXPECT_EQ(rt.paint_state.placements[card].turn_slot, 1u);
  EXPECT_EQ(rt.paint_state.placements[3].turn_slot, 0u);
  ASSERT_EQ(rt.paint_state.turned_rects.size(), rt.nodes.size());
  EXPECT_EQ(rt.paint_state.turned_rects[card].first, (Box{50, 50, 150, 90}));
  // The child turns with the card: its upright box (60, 60)-(80, 80) maps to (90, 30)-(110, 50).
  expect_near(rt.paint_state.presented_rects[2], {90, 30, 20, 20});
  // A point inside the turned card but outside its upright box hits it; one inside the upright
  // box but outside the turned one does not.
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    paint::own(rt).paint_index[rt.nodes[i].id] = i;
  const Box upright{50, 50, 150, 90};
  EXPECT_TRUE(hit_contains_turned(rt, rt.nodes[card].id, upright, 100, 30));
  EXPECT_FALSE(hit_contains_turned(rt, rt.nodes[card].id, upright, 60, 55));
}

TEST_F(Turned, TinyOrBrokenRotationsAreNoTurn) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300});
  std::vector<uint32_t> cards;
  for (const float angle : {1e-7f, -1e-7f, std::nanf(""), INFINITY}) {
    cards.push_back(node(root, {50, 50 + 50.0f * cards.size(), 100, 40}));
    rotate(cards.back(), angle);
  }
  run();
  EXPECT_EQ(rt.paint_state.turns.size(), 0u);
  for (const uint32_t card : cards) {
    EXPECT_EQ(rt.paint_state.placements[card].turn_slot, 0u);
    EXPECT_EQ(rt.paint_state.presented_rects[card][2], 100);
  }
  for (const Instance& in : rt.paint_state.paint)
    EXPECT_NE(in.kind(), kLayerBegin);
}

TEST_F(Turned, ATurnedBarIsOffScreenWhereItsUprightBoxReachesIn) {
  const uint32_t root = node(std::nullopt, {0, 0, 800, 600});
  // Long bars reaching in from past the right edge; a quarter turn about its centre (900, 105)
  // stands the first one up outside the window.
  const uint32_t turned = node(root, {700, 100, 400, 10});
  const uint32_t upright = node(root, {700, 200, 400, 10});
  rotate(turned, std::numbers::pi_v<float> / 2);
  run();
  EXPECT_EQ(rt.paint_state.on_screen[turned], 0);
  EXPECT_EQ(rt.paint_state.on_screen[upright], 1);
  expect_near(rt.paint_state.presented_rects[turned], {895, -95, 10, 400});
}

TEST_F(Turned, ATravellingNodeScalesItsLaidOutContentToItsPresentedFrame) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300});
  // Presented at 120 by 60 while laid out at 60 by 30: ratio 2, no fit offset.
  const uint32_t card = node(root, {20, 20, 120, 60});
  const uint32_t label = node(card, {30, 25, 20, 10});
  rt.nodes[card].abs = {20, 20, 80, 50};
  paint::own(rt).travel_list = {{rt.nodes[card].id, {20, 20, 120, 60}}};
  run();
  EXPECT_EQ(rt.paint_state.presented_rects[card], (A{20, 20, 120, 60}));
  // The travelling node's own scale is left as it was; its content doubles about its origin.
  EXPECT_EQ(rt.paint_state.presented_scales[card], 1);
  EXPECT_EQ(rt.paint_state.presented_rects[label], (A{40, 30, 40, 20}));
  EXPECT_EQ(rt.paint_state.presented_scales[label], 2);
  const Inh& h = rt.paint_state.inh_table[card];
  EXPECT_EQ(h.zoom_scale, 2);
  EXPECT_EQ(h.scale_motion, ScaleMotion::Fixed);
  EXPECT_FALSE(h.snap.has_value());
  ASSERT_TRUE(h.outer_clip.has_value());
  // The children are cut to the painted frame (device pixels at scale 2).
  EXPECT_EQ(h.clip, (Box{40, 40, 280, 160}));
}

TEST_F(Turned, AFitKeepsTheContentCentredInAFrameOfAnotherShape) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300});
  // Presented 100 by 100, laid out 50 by 25: ratio max(2, 4) = 4, the content 200 by 100 centred
  // in x: fit offset ((100 - 200) / 2, 0) = (-50, 0).
  const uint32_t card = node(root, {0, 0, 100, 100});
  const uint32_t label = node(card, {0, 0, 50, 25});
  rt.nodes[card].abs = {0, 0, 50, 25};
  paint::own(rt).travel_list = {{rt.nodes[card].id, {0, 0, 100, 100}}};
  run();
  EXPECT_EQ(rt.paint_state.presented_rects[label], (A{-50, 0, 200, 100}));
  EXPECT_EQ(rt.paint_state.inh_table[card].fit_shift, (std::array<float, 2>{-12.5f, 0}));
}

}  // namespace
}  // namespace turned_test
}  // namespace quon::runtime::paint
