// Caret rectangles of focused fields (alignment, the stored scroll of single-line fields,
// height fallbacks, rows still growing) and range rectangles of text nodes, also by key path.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/selection/rects.h"
#include "quon/runtime/selection/selection.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/text/cursor.h"

namespace quon::runtime {
namespace rects_test {
namespace {

class Rects : public testing::TableTest {
 protected:
  // A field of the given width at (0, 10), paddings 8 left and right and 3 on top.
  uint32_t field(std::string key, float width, std::string content, bool focused = true) {
    const uint32_t i = add(std::move(key));
    Node& n = rt.nodes[i];
    n.abs = {0, 10, width, 40};
    n.content_inset = {8, 3, 8, 0};
    TextSpec& t = n.text.make_mut();
    t.content = content;
    t.font.size = 16;
    InputSpec& in = n.input.emplace();
    in.edit = edit::TextEdit(content);
    in.edit.focused = focused;
    in.single_line = 1;
    return i;
  }
  void lay_out(uint32_t i) {
    Node& n = rt.nodes[i];
    commit::text_layout::lay_out_text(*rt.text, n, n.abs.x1 - n.abs.x0 - 16, rt.scale);
  }
  // A layout with no line, `width` device pixels wide.
  void no_line(uint32_t i, float width) {
    auto layout = std::make_shared<text::TextLayout>();
    layout->width = width;
    rt.nodes[i].text_layout = layout;
  }
};

TEST_F(Rects, AFieldWithoutFocusOrLayoutHasNoCaret) {
  const uint32_t i = field("f", 200, "hello", false);
  lay_out(i);
  EXPECT_EQ(selection::rects::caret_rect(rt, rt.nodes, i), std::nullopt);
  const uint32_t j = field("g", 200, "hello");
  EXPECT_EQ(selection::rects::caret_rect(rt, rt.nodes, j), std::nullopt);  // not laid out
}

// Scale 2: a layout 101.2 pixels wide is 102 whole pixels, 51 points, and is centred in the
// 200 - 16 points between the paddings; with wrapping on it starts at the left padding.
TEST_F(Rects, ACentredFieldPlacesItsCaretByTheRoundedWidthAndFallsBackToTheLineHeight) {
  const struct {
    bool wrap;
    float line_height;
    float x, height;
  } cases[] = {
      {false, 0, 8 + (200 - 16 - 51) / 2.0f, 1.25f * 16},
      {false, 22, 8 + (200 - 16 - 51) / 2.0f, 22},
      {true, 0, 8, 1.25f * 16},
  };
  for (const auto& c : cases) {
    const uint32_t i = field("f" + std::to_string(rt.nodes.size()), 200, "");
    TextSpec& t = rt.nodes[i].text.make_mut();
    t.align = TextAlign::Centre;
    t.wrap = c.wrap;
    t.font.line_height = c.line_height;
    no_line(i, 101.2f);
    const std::optional<Box> caret = selection::rects::caret_rect(rt, rt.nodes, i);
    ASSERT_TRUE(caret);
    EXPECT_FLOAT_EQ(caret->x0, c.x) << c.wrap;
    EXPECT_FLOAT_EQ(caret->y0, 13);
    EXPECT_FLOAT_EQ(caret->x1 - caret->x0, 1.5f);
    EXPECT_FLOAT_EQ(caret->y1 - caret->y0, c.height);
  }
}

TEST_F(Rects, ALongSingleLineFieldShowsItsCaretFromTheStoredScroll) {
  const std::string text = "a single line far longer than the field that shows it";
  const uint32_t i = field("root/long", 120, text);
  lay_out(i);
  Node& n = rt.nodes[i];
  n.input->edit.caret = n.input->edit.anchor = text.size();
  // Unscrolled so far: the field scrolls just far enough to show the caret at its right edge.
  std::optional<Box> caret = selection::rects::caret_rect(rt, rt.nodes, i);
  ASSERT_TRUE(caret);
  EXPECT_LE(caret->x1, 120 - 8 + 0.01f);
  EXPECT_GE(caret->x1, 120 - 8 - 1);
  // A caret inside the text: unscrolled it sits where the layout has it; a stored scroll that
  // already shows it is kept, so the caret sits 10 points in.
  const size_t middle = text.find("far");
  n.input->edit.caret = n.input->edit.anchor = middle;
  const text::TextLayout& layout = *n.text_layout;
  const float at =
      float(text::cursor::cursor_geometry(
                text::cursor::cursor_at_byte(layout, uint32_t(middle), false), layout, 3)
                .left) /
      2;
  ASSERT_LT(at, 120 - 16 - 10);
  caret = selection::rects::caret_rect(rt, rt.nodes, i);
  ASSERT_TRUE(caret);
  EXPECT_NEAR(caret->x0, 8 + at, 0.01f);
  paint::own(rt).line_scrolls["root/long"] = at - 10;
  caret = selection::rects::caret_rect(rt, rt.nodes, i);
  ASSERT_TRUE(caret);
  EXPECT_NEAR(caret->x0, 8 + 10, 0.01f);
  // At the start nothing scrolls, stored or not.
  n.input->edit.caret = n.input->edit.anchor = 0;
  caret = selection::rects::caret_rect(rt, rt.nodes, i);
  ASSERT_TRUE(caret);
  EXPECT_NEAR(caret->x0, 8, 0.01f);
}

// A growing stack of three rows 30 points tall, 10 apart, virtual or not; the field is the
// third row's child.
class GrowingRows : public Rects {
 protected:
  uint32_t rows_with_field(bool virtual_list) {
    const uint32_t list = add("list");
    rt.nodes[list].abs = {0, 0, 200, 200};
    if (virtual_list) commit::own(rt).virtual_lists["list"];
    for (int r = 0; r < 3; ++r) {
      rows.push_back(add("list/r" + std::to_string(r), list));
      rt.nodes[rows.back()].abs = {0, 40.0f * r, 200, 40.0f * r + 30};
      rt.nodes[rows.back()].rect = {0, 40.0f * r, 200, 30};
    }
    const uint32_t f = field("list/r2/f", 200, "");
    rt.nodes[f].parent = rows[2];
    rt.nodes[f].abs = {0, 80, 200, 110};
    rt.nodes[f].content_inset = {0, 0, 0, 0};
    rt.nodes[f].text.make_mut().font.line_height = 20;
    no_line(f, 0);
    stack = &scroll::own(rt).stacks[rt.nodes[list].id];
    for (uint32_t r : rows) {
      stack->rows.push_back(rt.nodes[r].id);
      stack->offsets[rt.nodes[r].id] = rt.nodes[r].rect.y;
    }
    stack->row_gap = 10;
    return f;
  }
  void grow(float first, float second) {
    scroll::own(rt).growth[rt.nodes[rows[0]].id].current = first;
    scroll::own(rt).growth[rt.nodes[rows[1]].id].current = second;
  }
  std::vector<uint32_t> rows;
  scroll::Stack* stack = nullptr;
};

// The rows above the field's row grow: it is drawn where their current heights put it.
TEST_F(GrowingRows, ACaretInAVirtualListsRowFollowsTheCurrentHeights) {
  const uint32_t f = rows_with_field(true);
  const struct {
    float first, second, y;
  } cases[] = {
      {30, 30, 80},  // at rest the shift is 0
      {12, 30, 62},  // the first row still 18 short
      {45.5f, 40, 105.5f},
  };
  for (const auto& c : cases) {
    grow(c.first, c.second);
    const std::optional<Box> caret = selection::rects::caret_rect(rt, rt.nodes, f);
    ASSERT_TRUE(caret);
    EXPECT_FLOAT_EQ(caret->y0, c.y) << c.first << " " << c.second;
    EXPECT_FLOAT_EQ(selection::rects::row_shift(rt, rt.nodes, f), c.y - 80);
  }
  // Measured against another table the laid-out tops are not used; while heights animate the
  // rows before the row count by how far they are from their laid-out height.
  const std::vector<Node> copy = rt.nodes;
  EXPECT_FLOAT_EQ(selection::rects::row_shift(rt, copy, f), 0);
  stack->running = true;
  EXPECT_FLOAT_EQ(selection::rects::row_shift(rt, copy, f), (45.5f - 30) + (40 - 30));
}

// A plain growing stack places its rows by layout: the caret stays on the laid-out top.
TEST_F(GrowingRows, ACaretInAPlainGrowingStackKeepsItsLaidOutTop) {
  const uint32_t f = rows_with_field(false);
  stack->running = true;
  grow(12, 30);
  const std::optional<Box> caret = selection::rects::caret_rect(rt, rt.nodes, f);
  ASSERT_TRUE(caret);
  EXPECT_FLOAT_EQ(caret->y0, 80);
  const std::vector<Node> copy = rt.nodes;
  EXPECT_FLOAT_EQ(selection::rects::row_shift(rt, copy, f), 0);
}

class RangeRects : public testing::TableTest {
 protected:
  RangeRects() {
    node = add("doc/t");
    Node& n = rt.nodes[node];
    n.abs = {20, 30, 420, 60};
    n.content_inset = {4, 2, 4, 0};
    TextSpec& t = n.text.make_mut();
    t.content = content;
    t.font.size = 15;
    commit::text_layout::lay_out_text(*rt.text, n, 392, rt.scale);
  }
  std::vector<Box> of(uint64_t start, uint64_t end) {
    std::vector<Box> out;
    selection::rects::range_rects(rt, rt.nodes, node, start, end, out);
    return out;
  }
  const std::string content = "alpha beta gamma";
  uint32_t node = 0;
};

TEST_F(RangeRects, BoxesInPointsFromTheTextOriginCutToTheText) {
  const std::vector<Box> r = of(6, 10);
  ASSERT_EQ(r.size(), 1u);
  const auto own = text::cursor::range_boxes(*rt.nodes[node].text_layout, 6, 10, true).at(0);
  EXPECT_FLOAT_EQ(r[0].x0, 24 + float(own.left) / 2);
  EXPECT_FLOAT_EQ(r[0].y0, 32 + float(own.top) / 2);
  EXPECT_FLOAT_EQ(r[0].x1 - r[0].x0, float(own.right - own.left) / 2);
  EXPECT_EQ(of(16, 20).size(), 0u);  // at the end
  EXPECT_EQ(of(3, 3).size(), 0u);
  EXPECT_EQ(of(11, 99), of(11, 16));  // past the end: cut to it
  // A scroll view above moves them by its offset.
  const uint32_t doc = add("doc");
  rt.nodes[node].parent = doc;
  scroll::own(rt).scrolls[rt.nodes[doc].id].offset_y = 12;
  EXPECT_FLOAT_EQ(of(6, 10).at(0).y0, r[0].y0 - 12);
}

TEST_F(RangeRects, ARangeTouchingTheElidedStretchCoversTheEllipsis) {
  Node& n = rt.nodes[node];
  TextSpec& t = n.text.make_mut();
  t.content = "The quick brown fox jumps over the lazy dog again and again";
  t.truncate = true;
  t.truncate_at = kTruncateMiddle;
  commit::text_layout::lay_out_text(*rt.text, n, 112, rt.scale);
  ASSERT_TRUE(n.elided);
  const auto [u, r] = *n.elided;
  ASSERT_GT(r, u + 4);
  // The drawn text's own boxes: the ellipsis is bytes u..u+3 of it.
  const auto box = [&](uint32_t a, uint32_t b) {
    const auto own = text::cursor::range_boxes(*n.text_layout, a, b, true).at(0);
    return std::pair{24 + float(own.left) / 2, 24 + float(own.right) / 2};
  };
  const auto span = [&](uint64_t a, uint64_t b) {
    const std::vector<Box> rs = of(a, b);
    EXPECT_EQ(rs.size(), 1u) << a << "-" << b;
    return rs.empty() ? std::pair{0.0f, 0.0f} : std::pair{rs[0].x0, rs[0].x1};
  };
  EXPECT_EQ(span(u + 1, r - 1), box(u, u + 3));  // wholly inside: the ellipsis
  EXPECT_EQ(span(2, u + 1), box(2, u + 3));      // ends inside: just after the ellipsis
  EXPECT_EQ(span(r + 1, r + 3), box(u + 4, u + 6));
}

TEST_F(RangeRects, KeyedRangesMeasureAgainstAnotherTable) {
  const std::vector<selection::Range> ranges{{node, 0, 5}, {node, 6, 10}};
  const std::vector<commit::SelectionRange> keyed =
      selection::rects::keyed_ranges(ranges, rt.nodes);
  ASSERT_EQ(keyed.size(), 2u);
  EXPECT_EQ(keyed[1].key_path, "doc/t");
  EXPECT_EQ(keyed[1].start, 6u);
  // The stored table has the node one place later, and no longer has another range's node.
  std::vector<Node> stored = rt.nodes;
  stored.insert(stored.begin(), Node{});
  stored.front().key_path = "doc";
  std::vector<commit::SelectionRange> with_gone = keyed;
  with_gone.push_back({"doc/gone", 0, 3});
  const std::vector<Box> r = selection::rects::keyed_range_rects(rt, with_gone, stored);
  std::vector<Box> want = of(0, 5);
  for (const Box& b : of(6, 10))
    want.push_back(b);
  EXPECT_EQ(r, want);
}

}  // namespace
}  // namespace rects_test
}  // namespace quon::runtime
