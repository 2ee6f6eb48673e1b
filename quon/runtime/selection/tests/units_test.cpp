// Selection units against Unicode's word break tests and the line, break and end rules; how a
// drag grows a unit; a node's word trimmed to copied text; offsets under a point through an
// ellipsis; and the highlight bands painted for static text and for fields.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/testing/break_test_file.h"
#include "quon/display/instance.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/selection/selectable.h"
#include "quon/runtime/selection/selection.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/text/cursor.h"

namespace quon::runtime {
namespace units_test {
namespace {

using selection::selectable::Range;

// Every offset that is not a line break lies in the word unit the test file's boundaries give.
// ICU's root rules take the colons (U+003A, U+FE55, U+FF1A) out of the mid-letter class, so
// that "a:b" splits; cases holding one are left out.
TEST(WordUnits, FollowEveryWordBoundaryOfUnicodesTests) {
  std::ifstream in("/usr/share/unicode/auxiliary/WordBreakTest.txt");
  ASSERT_TRUE(in) << "unicode-data is not installed";
  std::string line, text;
  std::vector<uint32_t> breaks;
  int checked = 0;
  while (std::getline(in, line)) {
    if (!base::testing::parse_break_case(line, text, breaks)) continue;
    if (text.find(':') != std::string::npos || text.find("\ufe55") != std::string::npos ||
        text.find("\uff1a") != std::string::npos)
      continue;
    for (size_t k = 0; k + 1 < breaks.size(); ++k) {
      for (uint32_t n = breaks[k]; n < breaks[k + 1]; ++n) {
        if ((uint8_t(text[n]) & 0xC0) == 0x80 || text[n] == '\n' || text[n] == '\r') continue;
        ASSERT_EQ(selection::selectable::unit_at(text, n, 1), (Range{breaks[k], breaks[k + 1]}))
            << line << " at " << n;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(Units, CharactersWordsLinesBreaksAndTheEnd) {
  const struct {
    const char* text;
    uint64_t offset;
    uint8_t granularity;
    Range unit;
    const char* what;
  } cases[] = {
      {"hello world", 7, 1, {6, 11}, "a word"},
      {"hello world", 5, 1, {5, 6}, "the space is a unit of its own"},
      {"hello world", 11, 1, {6, 11}, "the end takes the last word"},
      {"hello world", 40, 1, {6, 11}, "past the end too"},
      {"hi, you", 2, 1, {2, 3}, "punctuation too"},
      {"one two\nthree", 7, 2, {0, 8}, "a line with its line feed"},
      {"one two\nthree", 7, 1, {4, 7}, "a hit on the line feed takes the word before"},
      {"one two\nthree", 8, 2, {8, 13}, "the next line"},
      {"one two\nthree", 13, 2, {8, 13}, "the end takes the last line"},
      {"one\n\nthree", 4, 1, {4, 5}, "an empty line's break is its own word"},
      {"one\n\nthree", 4, 2, {4, 5}, "and its own line"},
      {"two\r\nlines", 3, 1, {0, 3}, "a hit on CR takes the word before"},
      {"two\r\nlines", 4, 1, {0, 3}, "so does one on the LF after it"},
      {"two\r\nlines", 4, 2, {0, 5}, "the line ends after the pair"},
      {"\nword", 0, 1, {0, 1}, "a break at the start stays"},
      {"caf\xc3\xa9!", 4, 0, {3, 3}, "inside a two-byte character: its start, twice"},
      {"caf\xc3\xa9!", 4, 1, {0, 5}, "the word holding it"},
      {"", 0, 1, {0, 0}, "empty text"},
      {"", 3, 2, {0, 0}, "empty text"},
      {"wrapped long line", 12, 2, {0, 17}, "only line feeds split lines"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(selection::selectable::unit_at(c.text, c.offset, c.granularity), c.unit) << c.what;
}

TEST(Units, FloorBoundaryAndExtend) {
  EXPECT_EQ(selection::selectable::floor_boundary("hello", 9), 5u);
  EXPECT_EQ(selection::selectable::floor_boundary("a\xe2\x82\xac", 3), 1u);  // inside the euro sign
  EXPECT_EQ(selection::selectable::floor_boundary("a\xe2\x82\xac", 4), 4u);
  EXPECT_EQ(selection::selectable::floor_boundary("a\xf0\x9f\x98\x80z", 4),
            1u);  // three bytes back
  using P = std::pair<uint64_t, uint64_t>;
  EXPECT_EQ(selection::selectable::extend({4, 9}, {12, 15}), (P{4, 15}));
  EXPECT_EQ(selection::selectable::extend({4, 9}, {0, 3}), (P{9, 0}));
  EXPECT_EQ(selection::selectable::extend({4, 9}, {5, 7}), (P{4, 9}));
  EXPECT_EQ(selection::selectable::extend({4, 9}, {4, 4}), (P{4, 9}));
}

class NodeUnits : public testing::TableTest {
 protected:
  uint32_t text(std::string content, float width) {
    const uint32_t i = add("root/t" + std::to_string(rt.nodes.size()));
    Node& n = rt.nodes[i];
    n.abs = {10, 20, 10 + width, 50};
    TextSpec& t = n.text.make_mut();
    t.content = std::move(content);
    t.font.size = 15;
    commit::text_layout::lay_out_text(*rt.text, n, width, rt.scale);
    return i;
  }
};

TEST_F(NodeUnits, AWordStartingInAnUncopiedSpanKeepsOnlyItsCopiedPart) {
  const uint32_t i = text("see [12]footnote here", 300);
  rt.nodes[i].text.make_mut().excluded.push_back({4, 8});  // "[12]" is left out of copies
  using P = std::pair<uint64_t, uint64_t>;
  EXPECT_EQ(selection::unit_at_node(rt, i, 10, 1), (P{8, 16}));
  EXPECT_EQ(selection::unit_at_node(rt, i, 1, 1), (P{0, 3}));
  EXPECT_EQ(selection::unit_at_node(rt, i, 10, 2), (P{0, 21}));  // lines are not trimmed
}

TEST_F(NodeUnits, AHitOnTheEllipsisResumesAfterTheElidedStretch) {
  const std::string content = "The quick brown fox jumps over the lazy dog again and again";
  const uint32_t i = add("root/cut");
  Node& n = rt.nodes[i];
  n.abs = {10, 20, 130, 50};
  TextSpec& t = n.text.make_mut();
  t.content = content;
  t.font.size = 15;
  t.truncate = true;
  t.truncate_at = kTruncateMiddle;
  commit::text_layout::lay_out_text(*rt.text, n, 120, rt.scale);
  ASSERT_TRUE(n.elided);
  const auto [u, r] = *n.elided;
  // The middle of the ellipsis' box in window points, from the layout's own boxes.
  const auto boxes = text::cursor::range_boxes(*n.text_layout, u, u + 3, false);
  ASSERT_EQ(boxes.size(), 1u);
  const auto o = selection::links::origin(n, t, *n.text_layout, n.abs, rt.scale, 1);
  const float x = o[0] + float(boxes[0].left + boxes[0].right) / 4;
  const float y = o[1] + float(boxes[0].top + boxes[0].bottom) / 4;
  EXPECT_EQ(selection::offset_at_point(rt, i, x, y), r);
  // Left of the text: the start; far right: the source text's end.
  EXPECT_EQ(selection::offset_at_point(rt, i, 0, y), 0u);
  EXPECT_EQ(selection::offset_at_point(rt, i, 500, y), content.size());
  n.text_layout = {};
  EXPECT_EQ(selection::offset_at_point(rt, i, x, y), std::nullopt);
}

// Highlights with ρ · s = 1 over hand-made paint lists: a record per line box, fused bands.
class HighlightBands : public testing::TableTest {
 protected:
  HighlightBands() {
    const uint32_t i = add("root/t");
    Node& n = rt.nodes[i];
    n.text.make_mut().content = "one two three four";
    n.text.make_mut().font.size = 15;
    commit::text_layout::lay_out_text(*rt.text, n, 600, rt.scale);
    layout = n.text_layout;
  }
  void push(std::array<float, 2> at, uint32_t start, uint32_t end, float s = 1, float rho = 1) {
    selection::selectable::push_selection(list, *layout, start, end, at, fill, clip, fade, s, rho);
  }
  text::SharedLayout layout;
  std::vector<display::Instance> list;
  const std::array<float, 4> fill{0.1f, 0.2f, 0.5f, 0.5f}, clip{-1e6f, -1e6f, 1e6f, 1e6f};
  const std::array<float, 4> fade{};
};

display::Instance plain(std::array<float, 4> rect, std::array<float, 4> fill) {
  display::Instance in;
  in.rect = rect;
  in.fill = fill;
  in.params = {0, 0, 0, 1};
  in.clip = {-1e6f, -1e6f, 1e6f, 1e6f};
  return in;
}

TEST_F(HighlightBands, TwoTextsOnALineFuseUnlessSomethingWasPaintedBetween) {
  const auto box = text::cursor::range_boxes(*layout, 0, 3, true).at(0);
  const float w = float(box.right - box.left), h = float(box.bottom - box.top);
  const float x0 = -float(box.left), y0 = -float(box.top);
  // The first text's band, then a second text whose box starts 40 or 41 units after its end.
  const struct {
    float gap;
    bool between;
    size_t records;
  } cases[] = {{40, false, 1}, {41, false, 2}, {0, false, 1}, {-1, false, 1}, {10, true, 3}};
  for (const auto& c : cases) {
    list.clear();
    push({x0, y0}, 0, 3);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].radii, (std::array<float, 4>{2, 2, 2, 2}));
    if (c.between) list.push_back(plain({w + 2, 0, 4, h}, {1, 1, 1, 1}));
    push({x0 + w + c.gap, y0}, 0, 3);
    ASSERT_EQ(list.size(), c.records) << c.gap;
    if (c.records == 1) {
      EXPECT_FLOAT_EQ(list[0].rect[2], 2 * w + c.gap) << c.gap;
    } else if (c.between) {
      // The band goes on from where the first one ended, leaving the record between alone.
      EXPECT_FLOAT_EQ(list[2].rect[0], w);
      EXPECT_FLOAT_EQ(list[2].rect[2], w + c.gap);
      EXPECT_FLOAT_EQ(list[0].rect[2], w);
    }
  }
  // At twice the pixel scale the radius is 4 and 41 units fuse (the reach is 80).
  list.clear();
  push({x0, y0}, 0, 3, 1, 2);
  push({x0 + w + 41, y0}, 0, 3, 1, 2);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].radii[0], 4);
}

TEST_F(HighlightBands, ASelectionStartingInAPillCoversThePillAndLinesStaySeparate) {
  const auto box = text::cursor::range_boxes(*layout, 4, 7, true).at(0);
  const float x = float(box.left), y = float(box.top), h = float(box.bottom - box.top);
  list.push_back(plain({x - 12, y, 30, h}, {0.9f, 0.3f, 0.1f, 1}));  // a pill from 12 before
  push({0, 0}, 4, 7);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FLOAT_EQ(list[1].rect[0], x - 12);
  EXPECT_FLOAT_EQ(list[1].rect[0] + list[1].rect[2], float(box.right));
  // A see-through record or one far taller than the line is no inline box.
  for (const auto& [alpha, height] : {std::pair{0.0f, h}, {1.0f, 2 * h}}) {
    list = {plain({x - 12, y, 30, height}, {0.9f, 0.3f, 0.1f, alpha})};
    push({0, 0}, 4, 7);
    EXPECT_FLOAT_EQ(list.back().rect[0], x) << alpha << " " << height;
  }
}

TEST_F(HighlightBands, EveryLineBoxIsItsOwnRecordAndFieldsNeverFuse) {
  const uint32_t i = add("root/lines");
  Node& n = rt.nodes[i];
  n.text.make_mut().content = "first line\nsecond line\nthird";
  n.text.make_mut().font.size = 15;
  commit::text_layout::lay_out_text(*rt.text, n, 600, rt.scale);
  selection::selectable::push_selection(list, *n.text_layout, 0, 29, {0, 0}, fill, clip, fade, 1,
                                        1);
  EXPECT_EQ(list.size(), 3u);
  list.clear();
  selection::selectable::push_field_selection(list, *n.text_layout, 2, 14, {0, 0}, fill, clip, fade,
                                              1, 1);
  EXPECT_EQ(list.size(), 2u);
  // Two adjacent field ranges on one line stay two records.
  list.clear();
  selection::selectable::push_field_selection(list, *layout, 0, 3, {0, 0}, fill, clip, fade, 1, 1);
  selection::selectable::push_field_selection(list, *layout, 3, 7, {0, 0}, fill, clip, fade, 1, 1);
  EXPECT_EQ(list.size(), 2u);
}

}  // namespace
}  // namespace units_test
}  // namespace quon::runtime
