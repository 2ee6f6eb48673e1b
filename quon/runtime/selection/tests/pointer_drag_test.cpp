// Dragging a selection made by a double click through a scope of stacked texts: the anchor word
// stays selected and the focus grows by words, into the gaps between lines, past the last line,
// above the first and left of a line.
#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "quon/element/text_builders.h"
#include "quon/element/visual.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/keyboard.h"
#include "quon/runtime/selection/motion.h"
#include "quon/runtime/selection/rects.h"
#include "quon/runtime/selection/selection_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace pointer_drag_test {
namespace {

struct Page {
  float turn = 0;  // of the scope, radians
};

// 20 points of space above a scope whose texts start 30 points from the left and stand 10
// points apart: t1 at y 20 to 40, t2 at 50 to 70, t3 at 80 to 100.
El page(const Page& p, Cx&) {
  const auto text = [](const char* s, const char* key) {
    return el::text(s).key(key).w(200).h(20).selectable_text();
  };
  El doc = el::col()
               .key("doc")
               .selectable_text()
               .motionless()
               .child(text("one two three", "t1"))
               .child(el::col().key("g1").h(10))
               .child(text("four five six", "t2"))
               .child(el::col().key("g2").h(10))
               .child(text("seven eight", "t3"));
  doc.visual_mut().rotation = p.turn;
  return el::col()
      .key("root")
      .size(300, 200)
      .child(el::col().key("top").w(10).h(20))
      .child(el::row().key("band").child(el::col().key("left").w(30).h(10)).child(std::move(doc)));
}

uint32_t node(const Core& rt, std::string_view path) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].key_path == path) return i;
  ADD_FAILURE() << "no " << path;
  return 0;
}

// The middle of the bytes [start, end) of the node's text, in window points.
std::array<float, 2> middle_of(const Core& rt, uint32_t n, uint64_t start, uint64_t end) {
  std::vector<Box> boxes;
  selection::rects::range_rects(rt, rt.nodes, n, start, end, boxes);
  EXPECT_FALSE(boxes.empty());
  if (boxes.empty()) return {0, 0};
  return {(boxes[0].x0 + boxes[0].x1) / 2, (boxes[0].y0 + boxes[0].y1) / 2};
}

TEST(SelectionDrag, ADoubleClickedWordGrowsByWordsWhereverThePointerGoes) {
  const char* kT2 = "root/band/doc/t2";
  struct Case {
    const char* where;
    float x, y;  // a y below 0 takes the middle of "six" in t2
    std::string selected;
  };
  const Case cases[] = {
      {"onto the next word", -1, -1, "five six"},
      {"the gap after the anchor's line", 100, 75, "five six"},
      {"the gap before the anchor's line", 100, 45, "four five"},
      {"below the last line", 100, 150, "five six\nseven eight"},
      {"above the first line", 100, 5, "one two three\nfour five"},
      {"left of the line after", 5, 90, "five six\nseven"},
      {"left of the first line", 5, 30, "one two three\nfour five"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Runtime<Page> rt(testing::shared_text(), Page{}, page, false, 300, 200, 2);
    frame::run(rt, 0, 0);
    const uint32_t t2 = node(rt, kT2);
    const auto [fx, fy] = middle_of(rt, t2, 5, 9);  // "five"
    input::pointer_pressed(rt, fx, fy);
    input::release_at(rt, fx, fy);
    input::pointer_pressed(rt, fx, fy);
    ASSERT_EQ(selection::selected_text(rt).value_or(""), "five");
    ASSERT_TRUE(rt.selection_stage.state.dragging);
    const auto [sx, sy] = middle_of(rt, t2, 10, 13);  // "six"
    const float x = c.y < 0 ? sx : c.x, y = c.y < 0 ? sy : c.y;
    input::pointer_motion(rt, true, x, y);
    EXPECT_EQ(selection::selected_text(rt).value_or(""), c.selected);
    input::release_at(rt, x, y);
    EXPECT_FALSE(rt.selection_stage.state.dragging);
    EXPECT_EQ(selection::selected_text(rt).value_or(""), c.selected) << "the release keeps it";
  }
}

// The scope half turned about its centre (130, 60): each text stands upside down where its
// mirror image through the centre lies, t1 at the bottom. Presses and drags find the words
// where they are drawn.
TEST(SelectionDrag, AHalfTurnedScopeIsSelectedWhereItIsDrawn) {
  const auto drawn = [](std::array<float, 2> p) { return std::array{260 - p[0], 120 - p[1]}; };
  struct Case {
    const char* where;
    const char* text;  // the text whose bytes [start, end) the pointer goes to
    uint64_t start, end;
    std::string selected;
  };
  const Case cases[] = {
      {"onto the next word", "t2", 10, 13, "five six"},
      {"onto a word of the line drawn below, earlier in the text", "t1", 4, 7,
       "two three\nfour five"},
      {"onto a word of the line drawn above, later in the text", "t3", 0, 5, "five six\nseven"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Runtime<Page> upright(testing::shared_text(), Page{}, page, false, 300, 200, 2);
    frame::run(upright, 0, 0);
    Runtime<Page> rt(testing::shared_text(), Page{std::numbers::pi_v<float>}, page, false, 300, 200,
                     2);
    frame::run(rt, 0, 0);
    ASSERT_FALSE(rt.paint_state.turns.empty());
    const auto [fx, fy] = drawn(middle_of(upright, node(upright, "root/band/doc/t2"), 5, 9));
    input::pointer_pressed(rt, fx, fy);
    input::release_at(rt, fx, fy);
    input::pointer_pressed(rt, fx, fy);
    ASSERT_EQ(selection::selected_text(rt).value_or(""), "five");
    const std::string path = std::string("root/band/doc/") + c.text;
    const auto [x, y] = drawn(middle_of(upright, node(upright, path), c.start, c.end));
    input::pointer_motion(rt, true, x, y);
    EXPECT_EQ(selection::selected_text(rt).value_or(""), c.selected);
  }
}

// Lines by box tops, nearest boxes by horizontal distance: boxes side by side on one line, and
// boxes that only touch vertically on two.
El row_page(const Page&, Cx&) {
  const auto text = [](const char* s, const char* key, float w) {
    return el::text(s).key(key).w(w).h(20).selectable_text();
  };
  return el::col().key("root").size(300, 200).child(
      el::col()
          .key("doc")
          .selectable_text()
          .child(el::row()
                     .key("r")
                     .child(text("aa", "a", 60))
                     .child(el::col().key("gap").w(40).h(20))
                     .child(text("bb", "b", 60)))
          .child(text("cc", "c", 60)));
}

TEST(SelectionDrag, GroupPointFindsTheLineAndItsNearestText) {
  Runtime<Page> rt(testing::shared_text(), Page{}, row_page, false, 300, 200, 2);
  frame::run(rt, 0, 0);
  const uint32_t scope = node(rt, "root/doc");
  const uint32_t a = node(rt, "root/doc/r/a"), b = node(rt, "root/doc/r/b"),
                 c = node(rt, "root/doc/c");
  const selection::ResolvedEnd anchor{selection::ResolvedEnd::Kind::Mounted, a};
  struct Case {
    const char* where;
    float x, y;
    uint32_t node;
  };
  const Case cases[] = {
      {"in the gap, nearer the left text", 70, 10, a},
      {"in the gap, nearer the right text", 95, 10, b},
      {"right of both", 250, 10, b},
      {"the second line starts where the first ends", 10, 20, c},
      {"just above it", 10, 19.5f, a},
  };
  for (const Case& k : cases) {
    const std::optional<selection::TextPosition> at =
        selection::group_point(rt, scope, anchor, k.x, k.y);
    ASSERT_TRUE(at) << k.where;
    EXPECT_EQ(at->node, k.node) << k.where;
  }
}

}  // namespace
}  // namespace pointer_drag_test
}  // namespace quon::runtime
