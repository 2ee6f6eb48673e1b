// Element queries answered from the last paint, live-binding intents and the empty-leaf
// snapshot.
#include "quon/runtime/elements.h"

#include <gtest/gtest.h>

#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/tables.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

struct App {
  int answered = 0;
};

class Queries : public testing::TableTest {
 protected:
  // A painted node: its rectangle in points, its clip as the paint recorded it (pixels).
  uint32_t painted(std::string key, Box rect, std::optional<uint32_t> parent = std::nullopt,
                   float opacity = 1) {
    const uint32_t i = add(std::move(key), parent);
    paint::own(rt).presented_rects.resize(i + 1);
    paint::own(rt).placements.resize(i + 1);
    paint::own(rt).presented_rects[i] = {rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0};
    const float s = rt.scale;
    paint::own(rt).placements[i].clip = {rect.x0 * s, rect.y0 * s, rect.x1 * s, rect.y1 * s};
    paint::own(rt).placements[i].opacity = opacity;
    paint::own(rt).paint_index[rt.nodes[i].id] = i;
    mount(i);
    return i;
  }

  // Queues a query and answers it; the answer, or none when the callback did not run.
  std::optional<std::optional<Picked>> ask(float x, float y,
                                           std::optional<std::string> key = std::nullopt,
                                           bool include_invisible = false) {
    std::optional<std::optional<Picked>> got;
    ElementQuery q;
    q.key = std::move(key);
    q.point = {x, y};
    q.include_invisible = include_invisible;
    q.answer = ElementQuery::AnswerCell::make(
        ElementQuery::Answer([&](States states, std::optional<Picked> p, Tx&) {
          states.get<App>().answered += 1;
          got = std::move(p);
        }));
    Tx fx;
    fx.element_queries.push_back(std::move(q));
    pick_elements(rt, fx, States::of(app));
    return got;
  }
  static std::optional<std::optional<Picked>> picked(std::string key) {
    return std::optional<Picked>(Picked{std::move(key), std::nullopt});
  }
  static std::optional<std::optional<Picked>> nothing() {
    return std::optional<Picked>(std::nullopt);
  }

  App app;
};

TEST_F(Queries, TheElementPaintedLastWins) {
  const uint32_t root = painted("root", {0, 0, 800, 600});
  painted("root/a", {0, 0, 100, 100}, root);
  painted("root/b", {50, 50, 150, 150}, root);
  EXPECT_EQ(ask(75, 75), picked("root/b"));
  EXPECT_EQ(ask(25, 25), picked("root/a"));
  EXPECT_EQ(ask(500, 500), picked("root"));
  EXPECT_EQ(ask(900, 10), nothing());
  EXPECT_EQ(app.answered, 4);
  // With a paint order that puts a on top, a wins where they overlap.
  rt.child_order = {0, 2, 1};
  EXPECT_EQ(ask(75, 75), picked("root/a"));
}

TEST_F(Queries, AnInvisibleElementShadowsNothingUnlessAskedFor) {
  const uint32_t root = painted("root", {0, 0, 800, 600});
  painted("root/below", {0, 0, 100, 100}, root);
  painted("root/ghost", {0, 0, 100, 100}, root, 0);
  EXPECT_EQ(ask(50, 50), picked("root/below"));
  EXPECT_EQ(ask(50, 50, std::nullopt, true), picked("root/ghost"));
}

TEST_F(Queries, ALeavingElementAndItsInsideAreNeverPicked) {
  const uint32_t root = painted("root", {0, 0, 800, 600});
  painted("root/below", {0, 0, 100, 100}, root);
  const uint32_t leaving = painted("root/leaving", {0, 0, 100, 100}, root);
  painted("root/leaving/inner", {10, 10, 90, 90}, leaving);
  leave(leaving);
  EXPECT_EQ(ask(50, 50), picked("root/below"));
  rt.rebuild_exit_mask();
  EXPECT_EQ(ask(50, 50), picked("root/below"));
}

TEST_F(Queries, APointClippedAwayIsNoHit) {
  const uint32_t root = painted("root", {0, 0, 800, 600});
  painted("root/under", {0, 0, 100, 100}, root);
  // The parent's clip decides: the child reaches past its 50-point parent, which clips it.
  const uint32_t clipper = painted("root/clipper", {0, 0, 50, 50}, root);
  const uint32_t child = painted("root/clipper/child", {0, 0, 100, 100}, clipper);
  paint::own(rt).placements[child].clip = kUnboundedBox;  // its own clip plays no part
  EXPECT_EQ(ask(25, 25), picked("root/clipper/child"));
  EXPECT_EQ(ask(75, 75), picked("root/under"));
}

TEST_F(Queries, AKeyedQueryOnlyAnswersFromTheKeyedSubtree) {
  const uint32_t root = painted("root", {0, 0, 800, 600});
  const uint32_t panel = painted("root/panel", {0, 0, 200, 200}, root);
  painted("root/panel/#0/button", {10, 10, 60, 40}, panel);
  painted("root/other", {300, 0, 400, 100}, root);
  EXPECT_EQ(ask(20, 20, "panel"), picked("root/panel/#0/button"));
  EXPECT_EQ(ask(100, 100, "panel"), picked("root/panel"));
  EXPECT_EQ(ask(350, 50, "panel"), nothing());
  EXPECT_EQ(ask(20, 20, "missing"), nothing());  // the callback still runs
  EXPECT_EQ(app.answered, 4);
}

TEST_F(Queries, AKeyedQueryScopesToTheFirstMatchingNode) {
  const uint32_t root = painted("root", {0, 0, 800, 600});
  painted("root/#0/item", {0, 0, 100, 100}, root);
  painted("root/#1/item", {200, 0, 300, 100}, root);
  EXPECT_EQ(ask(250, 50, "item"), nothing());
  EXPECT_EQ(ask(50, 50, "item"), picked("root/#0/item"));
}

TEST_F(Queries, AQueryAnsweredOnceRunsItsCallbackOnceAndMarksTheRecordDirty) {
  painted("root", {0, 0, 800, 600});
  frame::own(rt).dirty = false;
  int runs = 0;
  ElementQuery q;
  q.point = {1, 1};
  q.answer = ElementQuery::AnswerCell::make(
      ElementQuery::Answer([&](States, std::optional<Picked>, Tx&) { ++runs; }));
  Tx fx;
  fx.element_queries.push_back(q);
  fx.element_queries.push_back(q);  // the same cell: the second finds it empty
  pick_elements(rt, fx, States::of(app));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(rt.turn_state.dirty);

  frame::own(rt).dirty = false;
  fx.element_queries.push_back(q);
  pick_elements(rt, fx, States::of(app));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(rt.turn_state.dirty);
}

TEST_F(Queries, AQueryMadeByAnAnswerWaitsForTheNextTurn) {
  painted("root", {0, 0, 800, 600});
  int inner_runs = 0;
  ElementQuery follow_up;
  follow_up.point = {2, 2};
  follow_up.answer = ElementQuery::AnswerCell::make(
      ElementQuery::Answer([&](States, std::optional<Picked>, Tx&) { ++inner_runs; }));
  ElementQuery first;
  first.point = {1, 1};
  first.answer = ElementQuery::AnswerCell::make(ElementQuery::Answer(
      [&](States, std::optional<Picked>, Tx& sink) { sink.element_queries.push_back(follow_up); }));
  Tx fx;
  fx.element_queries.push_back(first);
  pick_elements(rt, fx, States::of(app));
  EXPECT_EQ(inner_runs, 0);
  EXPECT_TRUE(fx.element_queries.empty());
  ASSERT_EQ(rt.turn_state.effects.element_queries.size(), 1u);
  EXPECT_EQ(rt.turn_state.effects.element_queries[0].point, (std::array<float, 2>{2, 2}));
}

TEST_F(Queries, NothingIsPickedBeforeTheFirstPaint) {
  add("root");
  EXPECT_EQ(ask(1, 1), nothing());
}

TEST_F(Queries, ATurnedElementIsHitWhereItIsDrawn) {
  const uint32_t root = painted("root", {0, 0, 800, 600});
  const uint32_t bar = painted("root/bar", {10, 10, 110, 50}, root);
  const float s = rt.scale;
  // A quarter turn about the bar's centre (60, 30).
  const auto c =
      turn::compose_turn(paint::own(rt).turns, 0, true,
                         {{20, 20, 220, 100}, {60 * s, 30 * s}, kUnboundedBox}, 1.5707964f);
  paint::own(rt).placements[bar].turn_slot = c.slot;
  // The bar's own rectangle in the turn's space is where it was laid out.
  paint::own(rt).turned_rects.assign(rt.nodes.size(), {Box{0, 0, 0, 0}, kUnboundedBox});
  paint::own(rt).turned_rects[bar] = {Box{10, 10, 110, 50}, kUnboundedBox};
  EXPECT_EQ(ask(60, -10), picked("root/bar"));
  EXPECT_EQ(ask(20, 30), picked("root"));
}

TEST(ElementsIntent, ComesFromBindingsWithoutTransitions) {
  Node n;
  EXPECT_EQ(elements::intent(n), 0u);
  n.cold = Rc<commit::NodeCold>::make();
  auto& live = n.cold.make_mut().bindings;
  live.resize(2);
  live[0].kind = commit::LiveBinding::kOpacity;
  live[1].kind = commit::LiveBinding::kOffset;
  EXPECT_EQ(elements::intent(n), 5u);
  live[0].transition.present = 1;
  EXPECT_EQ(elements::intent(n), 1u);
  struct Case {
    uint8_t kind;
    uint32_t bits;
  };
  for (const Case c : {Case{2, 3}, Case{3, 0}, Case{4, 3}, Case{5, 0}, Case{6, 0}, Case{7, 0}}) {
    live.assign(1, {});
    live[0].kind = c.kind;
    EXPECT_EQ(elements::intent(n), c.bits) << int(c.kind);
  }
}

TEST_F(Queries, TheSnapshotHoldsOnlyEmptyLeaves) {
  const uint32_t root = add("root");
  const uint32_t group = add("root/group", root);
  add("root/group/empty", group);
  const uint32_t drawn = add("root/drawn", root);
  rt.nodes[drawn].visual = Rc<VisualCold>::make();
  const uint32_t handled = add("root/handled", root);
  rt.nodes[handled].handlers = Rc<Handlers>::make();
  const uint32_t filled = add("root/filled", root);
  rt.nodes[filled].fill = Color{0.9f, 0.3f, 0.2f, 1};
  const uint32_t bordered = add("root/bordered", root);
  rt.nodes[bordered].border_width = 1;
  rt.nodes[bordered].border_color = Color{0, 0, 0, 1};
  add("root/spacer", root);
  const auto keys = element_snapshot(rt);
  EXPECT_EQ(keys, (std::unordered_set<std::string_view>{"root/group/empty", "root/spacer"}));
}

}  // namespace
}  // namespace quon::runtime
