// Turned elements: composition, bounding boxes, screen clips, the turned layer's records and
// hit tests that undo the turn.
#include "quon/runtime/turn.h"
#include "quon/runtime/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

using turn::Turn;

constexpr float kPi = std::numbers::pi_v<float>;

// The point a turn sends p to, undone with the general inverse of its affine map (not the
// transpose the hit test relies on).
std::array<double, 2> undo(const Turn& t, double x, double y) {
  const double a = t.m[0], b = t.m[1], c = t.m[2], d = t.m[3];
  const double det = a * d - b * c;
  const double dx = x - t.t[0], dy = y - t.t[1];
  return {(d * dx - b * dy) / det, (-c * dx + a * dy) / det};
}

// A rotation by `angle` about (px, py), built from first principles.
std::array<double, 2> rotate(double x, double y, double angle, double px, double py) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {px + c * (x - px) - s * (y - py), py + s * (x - px) + c * (y - py)};
}

class TurnedHits : public testing::TableTest {
 protected:
  // One node, its rectangle in points, turned about its centre at the pixel scale 2.
  void turn_node(float angle, Box clip = kUnboundedBox) {
    const uint32_t i = add("turned");
    paint::own(rt).paint_index[rt.nodes[i].id] = i;
    paint::own(rt).placements.resize(1);
    const float s = rt.scale;
    const turn::Frame frame{{rect.x0 * s, rect.y0 * s, rect.x1 * s, rect.y1 * s},
                            {(rect.x0 + rect.x1) / 2 * s, (rect.y0 + rect.y1) / 2 * s},
                            clip};
    const auto c =
        turn::compose_turn(paint::own(rt).turns, 0, turn::is_own_turn(angle), frame, angle);
    paint::own(rt).placements[i].turn_slot = c.slot;
  }
  bool hit(float x, float y) { return hit_contains_turned(rt, rt.nodes[0].id, rect, x, y); }

  Box rect{10, 10, 110, 50};
};

TEST_F(TurnedHits, AQuarterTurnHitsTheTurnedShapeNotTheUnturnedOne) {
  turn_node(kPi / 2);
  // The turned rectangle spans x 40..80, y -20..80 around the centre (60, 30).
  EXPECT_TRUE(hit(60, -10));  // inside only the turned shape
  EXPECT_TRUE(hit(70, 75));
  EXPECT_FALSE(hit(20, 30));  // inside only the unturned shape
  EXPECT_FALSE(hit(100, 15));
  EXPECT_TRUE(hit(60, 30));  // the centre is in both
}

TEST_F(TurnedHits, AgreeWithAnIndependentInverseOverAGrid) {
  for (float angle : {0.3f, kPi / 2, 2.5f, -1.1f}) {
    rt.nodes.clear();
    paint::own(rt).turns.clear();
    paint::own(rt).paint_index.clear();
    turn_node(angle);
    const Turn& t = rt.paint_state.turns[0];
    int hits = 0;
    for (float y = -60; y <= 120; y += 3.7f) {
      for (float x = -30; x <= 150; x += 3.7f) {
        const auto local = undo(t, x * 2.0, y * 2.0);
        const double u = local[0] / 2, v = local[1] / 2;
        // Points within a hair of an edge may round either way.
        const double edge = std::min({u - rect.x0, rect.x1 - u, v - rect.y0, rect.y1 - v});
        if (std::fabs(edge) < 1e-3) continue;
        EXPECT_EQ(hit(x, y), edge > 0) << "angle " << angle << " at " << x << ", " << y;
        hits += edge > 0;
      }
    }
    EXPECT_GT(hits, 50);
  }
}

TEST_F(TurnedHits, APointOutsideTheTurnsClipNeverHits) {
  turn_node(kPi / 2, Box{0, 0, 120, 60});  // device pixels: points (0, 0)..(60, 30)
  EXPECT_FALSE(hit(70, 20));               // inside the undone rectangle, outside the clip
  EXPECT_TRUE(hit(50, 20));
}

TEST_F(TurnedHits, UnturnedNodesTakeThePlainTest) {
  turn_node(1e-7f);  // too small to turn
  EXPECT_TRUE(rt.paint_state.turns.empty());
  EXPECT_EQ(rt.paint_state.placements[0].turn_slot, 0u);
  EXPECT_TRUE(hit(10, 10));
  EXPECT_FALSE(hit(110, 30));
  EXPECT_FALSE(hit_contains_turned(rt, 999, rect, 200, 200));  // not painted
  EXPECT_TRUE(hit_contains_turned(rt, 999, rect, 20, 20));
}

TEST(ComposeTurn, NestedTurnsComposeToTheSumOfTheAngles) {
  std::vector<Turn> table;
  const turn::Frame outer{{0, 0, 200, 100}, {100, 50}, kUnboundedBox};
  const turn::Frame inner{{20, 20, 60, 40}, {40, 30}, kUnboundedBox};
  const auto a = turn::compose_turn(table, 0, true, outer, 0.4f);
  const auto b = turn::compose_turn(table, a.slot, true, inner, 0.9f);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(a.slot, 1u);
  EXPECT_EQ(b.slot, 2u);
  const Turn& t = *b.turn;
  EXPECT_NEAR(t.m[0], std::cos(1.3), 1e-6);
  EXPECT_NEAR(t.m[1], -std::sin(1.3), 1e-6);
  EXPECT_NEAR(t.m[2], std::sin(1.3), 1e-6);
  EXPECT_NEAR(t.m[3], std::cos(1.3), 1e-6);
  EXPECT_EQ(t.angle, 0.9f);
  EXPECT_EQ(t.pivot, inner.pivot);
  // The child's turn about its pivot, then the parent's about its own.
  for (const auto& [x, y] : {std::pair{25.0, 22.0}, std::pair{58.0, 39.0}, std::pair{-3.0, 7.0}}) {
    const auto in = rotate(x, y, 0.9, 40, 30);
    const auto want = rotate(in[0], in[1], 0.4, 100, 50);
    const auto got = t.map(float(x), float(y));
    EXPECT_NEAR(got[0], want[0], 1e-4);
    EXPECT_NEAR(got[1], want[1], 1e-4);
  }
}

TEST(ComposeTurn, ANodeWithoutItsOwnTurnSharesItsAncestorsSlot) {
  std::vector<Turn> table;
  const auto a = turn::compose_turn(table, 0, true, {{0, 0, 10, 10}, {5, 5}, kUnboundedBox}, 1);
  const auto child = turn::compose_turn(table, a.slot, false, {}, 0);
  EXPECT_EQ(child.slot, a.slot);
  EXPECT_EQ(table.size(), 1u);
  ASSERT_TRUE(child.turn);
  EXPECT_EQ(child.turn->m, a.turn->m);
  const auto none = turn::compose_turn(table, 0, false, {}, 0);
  EXPECT_EQ(none.slot, 0u);
  EXPECT_FALSE(none.turn);
}

TEST(ComposeTurn, OnlyFiniteAnglesAboveTheThresholdTurn) {
  EXPECT_FALSE(turn::is_own_turn(1e-7f));
  EXPECT_FALSE(turn::is_own_turn(-1e-6f));
  EXPECT_FALSE(turn::is_own_turn(NAN));
  EXPECT_FALSE(turn::is_own_turn(INFINITY));
  EXPECT_TRUE(turn::is_own_turn(2e-6f));
  EXPECT_TRUE(turn::is_own_turn(-0.5f));
}

TEST(TurnAfter, AnUnboundedInnerClipTakesTheOuterClipElseTheMappedIntersection) {
  Turn a;  // a quarter turn about the origin, clipped
  a.m = {0, -1, 1, 0};
  a.clip = {-50, -50, 50, 50};
  Turn b;
  EXPECT_EQ(a.after(b).clip, a.clip);
  b.clip = {0, 0, 100, 20};  // maps to x -20..0, y 0..100
  EXPECT_EQ(a.after(b).clip, (Box{-20, 0, 0, 50}));
}

TEST(TurnBbox, BoundsTheTurnedCorners) {
  Turn t;
  const float c = std::cos(kPi / 4), s = std::sin(kPi / 4);
  t.m = {c, -s, s, c};
  const Box b = t.bbox({-1, -1, 1, 1});
  EXPECT_NEAR(b.x0, -std::sqrt(2.0f), 1e-6);
  EXPECT_NEAR(b.y1, std::sqrt(2.0f), 1e-6);
}

TEST(ScreenClipOf, FallsBackToTheUnturnedAnswers) {
  std::vector<paint::Placement> placements(2);
  placements[0].clip = {1, 2, 3, 4};
  placements[1].clip = {0, 0, 10, 10};
  placements[1].turn_slot = 1;
  std::vector<Turn> turns(1);
  turns[0].m = {0, -1, 1, 0};
  turns[0].t = {100, 0};
  turns[0].clip = {85, -100, 200, 100};

  EXPECT_EQ(turn::screen_clip_of(std::nullopt, placements, turns), kUnboundedBox);
  EXPECT_EQ(turn::screen_clip_of(5, placements, turns), kUnboundedBox);
  EXPECT_EQ(turn::screen_clip_of(0, placements, turns), placements[0].clip);
  // The clip (0, 0, 10, 10) turned and moved: x 90..100, y 0..10, cut by the turn's clip.
  EXPECT_EQ(turn::screen_clip_of(1, placements, turns), (Box{90, 0, 100, 10}));
  placements[1].clip = kUnboundedBox;
  EXPECT_EQ(turn::screen_clip_of(1, placements, turns), turns[0].clip);
  placements[1].turn_slot = 7;  // beyond the table
  EXPECT_EQ(turn::screen_clip_of(1, placements, turns), kUnboundedBox);
}

TEST(OpenTurnedLayer, PushesTheLayerRecordAndResetsTheClipState) {
  std::vector<display::Instance> list(3);
  std::vector<display::LayerScope> scopes;
  turn::ClipState state;
  state.clip = {0, 0, 400, 300};
  state.fade_widths = {4, 0, 0, 0};
  state.fade_edges = {-10, 0, 400, 300};
  turn::open_turned_layer(list, scopes, 42, 5, {10, 20, 110, 70}, 0.5f, 60, 45, state);

  ASSERT_EQ(list.size(), 4u);
  ASSERT_EQ(scopes.size(), 1u);
  EXPECT_EQ(scopes[0].owner, 42u);
  EXPECT_EQ(scopes[0].begin, 3u);
  EXPECT_EQ(scopes[0].surfaces, 5u);
  const display::Instance& in = list[3];
  EXPECT_EQ(in.rect, (std::array<float, 4>{10, 20, 110, 70}));
  EXPECT_EQ(in.fill, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(in.border, (std::array<float, 4>{0, 0.5f, 60, 45}));
  EXPECT_EQ(in.params, (std::array<float, 4>{0, 8, 0, 0}));
  EXPECT_EQ(in.clip, (std::array<float, 4>{0, 0, 400, 300}));
  EXPECT_EQ(in.fade, paint::pack_fade({4, 0, 0, 0}, {-10, 0, 400, 300}, {0, 0, 400, 300}));
  EXPECT_EQ(state.clip, kUnboundedBox);
  EXPECT_EQ(state.fade_widths, (std::array<float, 4>{}));
  EXPECT_EQ(state.fade_edges, kUnboundedBox);
}

TEST(OpenTurnedLayer, APendingRoundedClipOutsideTheClipIsClosedIntoItsOwnLayerFirst) {
  std::vector<display::Instance> list;
  std::vector<display::LayerScope> scopes;
  turn::ClipState state;
  state.clip = {0, 0, 100, 100};
  state.rounded_pending = true;
  state.rounded_rect = {50, 50, 150, 150};
  state.rounded_radii = {12, 12, 12, 12};
  turn::open_turned_layer(list, scopes, 1, 0, {0, 0, 10, 10}, 1, 0, 0, state);

  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(scopes.size(), 2u);
  EXPECT_EQ(scopes[1].begin, 1u);
  EXPECT_EQ(list[0].clip, (std::array<float, 4>{0, 0, 100, 100}));
  EXPECT_EQ(list[0].border, (std::array<float, 4>{}));
  // After the reset, the rounded rectangle alone is the clip of the turned layer.
  EXPECT_EQ(list[1].clip, (std::array<float, 4>{50, 50, 150, 150}));
  EXPECT_EQ(list[1].fade[3], paint::pack_clip_radii({50, 50, 150, 150}, {12, 12, 12, 12}));
  EXPECT_NE(list[1].fade[3], 0u);
  EXPECT_FALSE(state.rounded_pending);
}

TEST(OpenTurnedLayer, APendingRoundedClipInsideTheClipNeedsNoExtraLayer) {
  std::vector<display::Instance> list;
  std::vector<display::LayerScope> scopes;
  turn::ClipState state;
  state.clip = {0, 0, 100, 100};
  state.rounded_pending = true;
  state.rounded_rect = {10, 10, 90, 90};
  state.rounded_radii = {4, 8, 12, 16};
  turn::open_turned_layer(list, scopes, 1, 0, {0, 0, 10, 10}, 1, 0, 0, state);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].clip, (std::array<float, 4>{10, 10, 90, 90}));
  EXPECT_EQ(list[0].fade[3], 0x64060808u);
}

TEST(PackClipRadii, PacksUniformAndPerCornerRadii) {
  struct Case {
    std::array<float, 4> radii;
    uint32_t expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 0},
      {{12, 12, 12, 12}, 0x41400000},
      {{-12, -12, -12, -12}, 0xC1400000},
      {{4, 8, 12, 16}, 0x64060808},
      {{4.25f, 0, 0, 0}, 0x60000009},
      {{-10, 10, 10, 10}, 0xE2850A14},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paint::pack_clip_radii({0, 0, 100, 100}, c.radii), c.expected);
  }
}

}  // namespace
}  // namespace quon::runtime

namespace quon::runtime {
namespace {

TEST(ComposeTurnDeathTest, AParentSlotOutsideTheTableStops) {
  std::vector<turn::Turn> table(1);
  EXPECT_DEATH(turn::compose_turn(table, 2, true, {}, 1), "quon: turn slot outside the turn table");
}

}  // namespace
}  // namespace quon::runtime
