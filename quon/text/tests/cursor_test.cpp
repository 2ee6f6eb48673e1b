// Caret geometry, hit testing and range boxes across ligatures, clusters and wrapped lines.
#include "quon/text/cursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "base/unicode_char.h"
#include "quon/text/tests/text_fixture.h"
#include "quon/text/word_starts.h"

namespace quon::text {
namespace {

using namespace quon::text::testing;
using namespace quon::text::cursor;

class CursorTest : public TextTest {
 protected:
  CursorTest() : TextTest(kDejaVu, "DejaVu Sans") {}
  double caret_x(const TextLayout& l, uint32_t i, bool upstream = false) {
    return cursor_geometry(cursor_at_byte(l, i, upstream), l, 1.5).left;
  }
  // "hello world" one unit too narrow for one line: "hello " and "world".
  SharedLayout wrapped_hello_world() {
    auto whole = lay("hello world");
    return lay("hello world", whole->width - 1);
  }
};

TEST_F(CursorTest, CaretsInsideALigatureFallAtEvenSteps) {
  auto l = lay("office");
  ASSERT_EQ(l->glyphs.size(), 4u);  // o, ffi, c, e
  double start = caret_x(*l, 1), end = caret_x(*l, 4);
  double step = (end - start) / 3;
  EXPECT_GT(step, 1);
  EXPECT_NEAR(caret_x(*l, 2), start + step, 1e-4);
  EXPECT_NEAR(caret_x(*l, 3), start + 2 * step, 1e-4);
  EXPECT_NEAR(end - start, l->glyphs[1].advance, 1e-4);
  EXPECT_EQ(cursor_from_point(*l, start + step * 1.4, 5).index, 2u);
  EXPECT_EQ(cursor_from_point(*l, start + step * 1.6, 5).index, 3u);
  EXPECT_TRUE(cursor_from_point(*l, start + step * 1.6, 5).on_glyph);
}

TEST_F(CursorTest, AByteInsideAClusterMovesToTheClusterStart) {
  std::string text = "a\U0001F468\u200D\U0001F469\u200D\U0001F467b";  // family: one grapheme
  auto l = lay(text);
  uint32_t family_end = static_cast<uint32_t>(text.size() - 1);
  for (uint32_t i = 1; i < family_end; ++i)
    EXPECT_EQ(cursor_at_byte(*l, i, false).index, 1u) << i;
  EXPECT_EQ(cursor_at_byte(*l, family_end, false).index, family_end);
  auto boxes = range_boxes(*l, 2, 3, true);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_DOUBLE_EQ(boxes[0].left, caret_x(*l, 1));
  EXPECT_DOUBLE_EQ(boxes[0].right, caret_x(*l, family_end));
}

TEST_F(CursorTest, StartKeepsNoAffinityAndTheEndIsUpstream) {
  auto l = lay("abc");
  Cursor at0 = cursor_at_byte(*l, 0, true);
  EXPECT_EQ(at0.index, 0u);
  EXPECT_FALSE(at0.upstream);
  Cursor end = cursor_at_byte(*l, 3, false);
  EXPECT_EQ(end.index, 3u);
  EXPECT_TRUE(end.upstream);
  Rect r = cursor_geometry(end, *l, 2);
  EXPECT_NEAR(r.left, l->width, 1e-4);
  EXPECT_DOUBLE_EQ(r.right, r.left + 2);
  EXPECT_DOUBLE_EQ(r.top, l->lines[0].top);
  EXPECT_DOUBLE_EQ(r.bottom, l->lines[0].bottom);
}

TEST_F(CursorTest, AffinityPicksTheLineAtASoftWrap) {
  auto l = wrapped_hello_world();
  ASSERT_EQ(l->lines.size(), 2u);
  Rect down = cursor_geometry(Cursor{6, false}, *l, 1);
  Rect up = cursor_geometry(Cursor{6, true}, *l, 1);
  EXPECT_DOUBLE_EQ(down.top, l->lines[1].top);
  EXPECT_NEAR(down.left, l->lines[1].x, 1e-4);
  EXPECT_DOUBLE_EQ(up.top, l->lines[0].top);
  EXPECT_NEAR(up.left, l->lines[0].advance, 1e-4);
}

TEST_F(CursorTest, PointsBeyondALineEndHitItsLastCaretStop) {
  auto l = wrapped_hello_world();
  EXPECT_EQ(cursor_from_point(*l, 1000, l->lines[0].top + 1).index, 5u);  // before the space
  EXPECT_EQ(cursor_from_point(*l, 1000, l->lines[1].top + 1).index, 11u);
  EXPECT_EQ(cursor_from_point(*l, -5, 1000).index, 6u);
  EXPECT_FALSE(cursor_from_point(*l, 1000, 1).on_glyph);
  auto lf = lay("ab\ncd");
  EXPECT_EQ(cursor_from_point(*lf, 1000, lf->lines[0].top + 1).index, 2u);
}

TEST_F(CursorTest, RangeBoxesGiveOneMergedBoxPerLine) {
  auto l = wrapped_hello_world();
  auto boxes = range_boxes(*l, 2, 9, true);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].line, 0u);
  EXPECT_EQ(boxes[1].line, 1u);
  EXPECT_NEAR(boxes[0].left, caret_x(*l, 2), 1e-4);
  EXPECT_NEAR(boxes[1].right, caret_x(*l, 9), 1e-4);
  EXPECT_DOUBLE_EQ(boxes[1].top, l->lines[1].top);
  EXPECT_DOUBLE_EQ(boxes[1].bottom, l->lines[1].bottom);
  EXPECT_TRUE(range_boxes(*l, 4, 4, true).empty());
  EXPECT_TRUE(range_boxes(*l, 5, 2, true).empty());
}

TEST_F(CursorTest, CursorAtClampsToTheText) {
  auto l = lay("abc");
  EXPECT_EQ(text_layout::cursor_at(*l, 99, false).index, 3u);
  EXPECT_EQ(text_layout::cursor_at(*l, 1, true).index, 1u);
  EXPECT_TRUE(text_layout::cursor_at(*l, 1, true).upstream);
}

TEST_F(CursorTest, NoLinesGivesAnEmptyCaret) {
  TextLayout empty;
  Rect r = cursor_geometry(Cursor{0, false}, empty, 3);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 3);
  EXPECT_LE(r.bottom, r.top);
}

// Parses a line of a Unicode break test file: the text and the byte offsets of its breaks.
bool parse_break_line(const std::string& line, std::string& text, std::vector<uint32_t>& breaks) {
  std::string body = line.substr(0, line.find('#'));
  std::istringstream in(body);
  std::string tok;
  std::u32string scalars;
  breaks.clear();
  while (in >> tok) {
    if (tok == "\xC3\xB7") {
      breaks.push_back(static_cast<uint32_t>(base::encode_utf8(scalars).size()));
    } else if (tok != "\xC3\x97") {
      uint32_t cp = std::stoul(tok, nullptr, 16);
      if (cp >= 0xD800 && cp <= 0xDFFF) return false;  // not encodable in UTF-8
      scalars += static_cast<char32_t>(cp);
    }
  }
  text = base::encode_utf8(scalars);
  return !text.empty();
}

// Lays out every usable case of a Unicode break test file in one font and hands each to
// `check` with its line, text and breaks; the number of cases checked.
template <typename Check>
int for_each_break_case(const char* path, const Check& check) {
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "unicode-data is not installed";
    return 0;
  }
  auto ts = make_system(kDejaVu, "DejaVu Sans");
  Font font;
  std::string line, text;
  std::vector<uint32_t> breaks;
  int checked = 0;
  while (std::getline(in, line)) {
    if (!parse_break_line(line, text, breaks)) continue;
    auto l = ts->layout_uncached(request(text, font, 1));
    check(line, text, breaks, *l);
    ++checked;
  }
  return checked;
}

TEST(BreakTests, GraphemeClustersMatchTheUnicodeTestFile) {
  int checked = for_each_break_case(
      "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt",
      [](const std::string& line, const std::string& text, const std::vector<uint32_t>& breaks,
         const TextLayout& l) {
        std::vector<uint32_t> starts;
        for (const LayoutGrapheme& g : l.graphemes)
          starts.push_back(g.start);
        starts.push_back(static_cast<uint32_t>(text.size()));
        EXPECT_EQ(starts, breaks) << line;
        // Every byte maps to the start of the cluster that holds it.
        for (uint32_t i = 0; i < text.size(); ++i) {
          uint32_t want = *(std::upper_bound(breaks.begin(), breaks.end(), i) - 1);
          ASSERT_EQ(cursor::cursor_at_byte(l, i, false).index, want) << line;
        }
      });
  EXPECT_GT(checked, 500);
}

TEST(BreakTests, WordStartsAreWordBoundariesOfTheUnicodeTestFile) {
  int checked = for_each_break_case(
      "/usr/share/unicode/auxiliary/WordBreakTest.txt",
      [](const std::string& line, const std::string& text, const std::vector<uint32_t>& breaks,
         const TextLayout&) {
        // ICU follows CLDR, which takes the colon out of MidLetter, and gives a letter joined
        // to a pictograph by ZWJ no letter status; both differ from the plain UAX 29 file.
        if (text.find(':') != std::string::npos || text.find("\xE2\x80\x8D") != std::string::npos)
          return;
        const std::vector<uint32_t> starts = word_starts(text);
        for (uint32_t s : starts)
          EXPECT_TRUE(std::binary_search(breaks.begin(), breaks.end(), s)) << line << " at " << s;
        // A boundary before an ASCII letter or digit starts a word.
        for (uint32_t b : breaks) {
          if (b < text.size() && std::isalnum(static_cast<unsigned char>(text[b]))) {
            EXPECT_TRUE(std::binary_search(starts.begin(), starts.end(), b)) << line << " at " << b;
          }
        }
      });
  EXPECT_GT(checked, 1500);
}

}  // namespace
}  // namespace quon::text
