// Node text layout: cluster boundaries against the Unicode break tests, cuts that never split a
// cluster or leave white space before the ellipsis, the elision cache and layout release.
#include "quon/runtime/commit/text_layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/testing/break_test_file.h"

namespace quon::runtime::commit::text_layout {
namespace {

constexpr const char* kBreakTests = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";

// Each line lists code points separated by "÷" (a boundary) or "×" (none).
TEST(ClusterBounds, MatchTheUnicodeGraphemeBreakTests) {
  std::ifstream in(kBreakTests);
  ASSERT_TRUE(in) << kBreakTests;
  std::string line, text;
  std::vector<uint32_t> expected;
  size_t checked = 0;
  while (std::getline(in, line)) {
    if (!base::testing::parse_break_case(line, text, expected)) continue;
    EXPECT_EQ(cluster_bounds(text), expected) << line;
    // A slice counts its offsets from the start of the whole text.
    const std::string framed = "ab" + text + "cd";
    std::vector<uint32_t> shifted;
    for (uint32_t b : expected)
      shifted.push_back(b + 2);
    EXPECT_EQ(cluster_bounds(framed, 2, uint32_t(2 + text.size())), shifted) << line;
    ++checked;
  }
  EXPECT_GT(checked, 0u);
}

TEST(ClusterBounds, BlankClustersAndClampCuts) {
  const std::string text = "one two \xE2\x80\x83 three";  // an em space among the blanks
  const std::vector<uint32_t> b = cluster_bounds(text);
  EXPECT_FALSE(is_blank_cluster(text, b, 0));
  EXPECT_TRUE(is_blank_cluster(text, b, 3));
  EXPECT_TRUE(is_blank_cluster(text, b, 8));  // the em space is one cluster of three bytes

  const std::string clamp = "first line  second";
  const std::vector<uint32_t> region = cluster_bounds(clamp, 12, uint32_t(clamp.size()));
  struct Case {
    size_t k;
    std::pair<uint32_t, uint32_t> cut;
  };
  const Case cases[] = {
      {3, {15, 18}},  // "sec"
      {6, {18, 18}},  // all of "second"
      {0, {10, 18}},  // nothing of the region: the text before it, trailing blanks removed
  };
  for (const Case& c : cases)
    EXPECT_EQ(clamp_cut(clamp, region, 12, c.k), c.cut) << c.k;
  // Kept clusters that end in blanks give the blanks up.
  const std::string spaced = "ab   cd";
  EXPECT_EQ(clamp_cut(spaced, cluster_bounds(spaced, 0, 7), 0, 4),
            (std::pair<uint32_t, uint32_t>{2, 7}));
}

TEST(Elision, MapsSpanRangesIntoTheShownText) {
  // Prefix end 10, suffix start 20: the shown text has the ellipsis at [10, 13).
  struct Case {
    uint32_t a, b, start, end;
  };
  const Case cases[] = {
      {2, 8, 2, 8},      // before the cut
      {22, 25, 15, 18},  // after the suffix start: shifted by 10 + 3 - 20
      {5, 15, 5, 13},    // into the elided part: covers the ellipsis
      {5, 25, 5, 18},    // across the cut
      {10, 25, 10, 18},  // from the prefix end past the suffix start keeps the ellipsis
      {12, 25, 13, 18},  // from inside the elided part: only what follows the ellipsis
      {12, 18, 13, 13},  // wholly elided: empty at the end of the ellipsis
      {10, 20, 13, 13},  // exactly the elided part
  };
  std::vector<text::Span> in;
  for (const Case& c : cases) {
    text::Span s;
    s.start = c.a, s.end = c.b;
    s.size = 13;
    in.push_back(s);
  }
  const std::vector<text::Span> out = Elision::spans({10, 20}, in);
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].start, cases[i].start) << i;
    EXPECT_EQ(out[i].end, cases[i].end) << i;
    EXPECT_EQ(out[i].size, 13);
  }
}

class TextLayoutTest : public ::testing::Test {
 protected:
  Rc<TextSpec> spec(std::string content, bool truncate = true) {
    Rc<TextSpec> t = Rc<TextSpec>::make();
    TextSpec& m = t.make_mut();
    m.content = std::move(content);
    m.truncate = truncate;
    m.font.size = 14;
    return t;
  }
  float width(std::string_view s) {
    text::LayoutRequest r;
    r.text = s;
    r.scale = 2;
    TextSpec base;
    base.font.size = 14;
    r.font = &base.font;
    return text.layout_cached(r)->width;
  }
  std::string shown(const TextSpec& s, const Elision& e) {
    return s.content.substr(0, e.prefix_end) + "\xE2\x80\xA6" +
           s.content.substr(std::min<size_t>(e.suffix_start, s.content.size()));
  }

  text::TextSystem text{std::span<const text::FontFile>{}, "Inter", "Inter"};
};

TEST_F(TextLayoutTest, TruncationDropsTheBlankBeforeTheEllipsis) {
  Rc<TextSpec> s = spec("Hello world");
  const float fits = width("Hello\xE2\x80\xA6");
  ASSERT_LT(fits + 1, width("Hello w\xE2\x80\xA6"));
  const Elided e = truncated(text, *s, 2, fits + 1);
  EXPECT_EQ(e.cut.prefix_end, 5u);
  EXPECT_EQ(e.cut.suffix_start, 11u);

  // Nothing fits: the ellipsis alone.
  const Elided none = truncated(text, *s, 2, 1);
  EXPECT_EQ(shown(*s, none.cut), "\xE2\x80\xA6");
}

TEST_F(TextLayoutTest, ElidesOnlyBeyondHalfAPixel) {
  Node node;
  node.text = spec("A line that is long enough");
  const float full = width(node.text->content);
  lay_out_text(text, node, (full - 0.4f) / 2, 2);
  EXPECT_FALSE(node.elided) << "within half a pixel";
  lay_out_text(text, node, (full - 0.6f) / 2, 2);
  ASSERT_TRUE(node.elided);
  EXPECT_LE(node.text_layout->width, full - 0.6f + 0.5f);
}

// Random texts of emoji with skin tones, ZWJ families, flags, combining marks and spaces: every
// cut lies on a cluster boundary and no white space stands next to the ellipsis.
TEST_F(TextLayoutTest, CutsKeepClustersWholeAndNoBlankBesideTheEllipsis) {
  const std::vector<std::string> pieces = {
      "a",
      " ",
      "e\xCC\x81",                         // e + combining acute
      "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",  // thumbs up, medium skin tone
      "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",  // family
      "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",                                          // flag
      "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7",  // Devanagari conjunct
      "word",
  };
  std::mt19937 rng(25);
  for (int round = 0; round < 60; ++round) {
    std::string content;
    const int n = 3 + int(rng() % 14);
    for (int i = 0; i < n; ++i)
      content += pieces[rng() % pieces.size()];
    Rc<TextSpec> s = spec(content);
    s.make_mut().truncate_at = uint8_t(rng() % 3);
    const float w = float(10 + rng() % 120);
    const Elided e = truncated(text, *s, 2, w);
    const std::vector<uint32_t> b = cluster_bounds(content);
    const auto on_bound = [&](uint32_t at) { return std::find(b.begin(), b.end(), at) != b.end(); };
    SCOPED_TRACE(content);
    EXPECT_TRUE(on_bound(e.cut.prefix_end));
    EXPECT_TRUE(on_bound(e.cut.suffix_start));
    EXPECT_LE(e.cut.prefix_end, e.cut.suffix_start);
    if (e.cut.prefix_end > 0) {
      EXPECT_NE(content[e.cut.prefix_end - 1], ' ');
    }
    if (e.cut.suffix_start < content.size()) {
      EXPECT_NE(content[e.cut.suffix_start], ' ');
    }
  }
}

// Each paragraph's lines start at its block's indent: 20 pt for a first-level list item at
// 14 pt (round(1.45 x 14)), 40 pt a level deeper, none for a plain paragraph; at scale 2.
TEST_F(TextLayoutTest, ParagraphsStartAtTheirBlocksIndent) {
  Node node;
  node.text = spec("one\ntwo\nthree", false);
  node.text.make_mut().blocks = {edit::Block{1, 0}, edit::Block{2, 1}, edit::Block{0, 0}};
  lay_out_text(text, node, 300, 2);
  ASSERT_EQ(node.text_layout->lines.size(), 3u);
  EXPECT_FLOAT_EQ(node.text_layout->lines[0].x, 40);
  EXPECT_FLOAT_EQ(node.text_layout->lines[1].x, 80);
  EXPECT_FLOAT_EQ(node.text_layout->lines[2].x, 0);
}

TEST_F(TextLayoutTest, SameTextSharesOneCacheEntryAndConcealedTextNone) {
  const size_t before = text.caches().elision_size();
  Node a, b;
  a.text = spec("The same long label in two places");
  b.text = spec("The same long label in two places");
  lay_out_text(text, a, 40, 2);
  lay_out_text(text, b, 40, 2);
  ASSERT_TRUE(a.elided);
  EXPECT_EQ(a.elided, b.elided);
  EXPECT_EQ(a.text_layout, b.text_layout);
  EXPECT_EQ(text.caches().elision_size(), before + 1);

  Node secret;
  secret.text = spec("hunter2 hunter2 hunter2 hunter2");
  secret.text.make_mut().concealed = true;
  lay_out_text(text, secret, 30, 2);
  ASSERT_TRUE(secret.elided);
  EXPECT_EQ(text.caches().elision_size(), before + 1);
}

TEST_F(TextLayoutTest, ClampKeepsTheLineLimitWithTheEllipsisLast) {
  Rc<TextSpec> s =
      spec("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu", false);
  s.make_mut().wrap = true;
  text::LayoutRequest r;
  r.text = s->content;
  r.scale = 2;
  r.font = &s->font;
  r.wrap = true;
  r.has_limit = true;
  r.max_width = 160;
  const text::SharedLayout full = text.layout_cached(r);
  ASSERT_GE(full->lines.size(), 4u);

  EXPECT_FALSE(clamp_lines(text, *s, 0, *full, 2, 160)) << "no limit, no clamp";
  const std::optional<Elided> e = clamp_lines(text, *s, 2, *full, 2, 160);
  ASSERT_TRUE(e);
  EXPECT_LE(e->layout->lines.size(), 2u);
  EXPECT_EQ(e->cut.suffix_start, s->content.size());
  EXPECT_GE(e->cut.prefix_end, full->lines[1].start);
  EXPECT_LE(e->cut.prefix_end, full->lines[2].end);
  EXPECT_NE(s->content[e->cut.prefix_end - 1], ' ');
}

TEST_F(TextLayoutTest, ReleasesTheOldIdentityOfAnEditedText) {
  struct Case {
    const char* before;
    const char* after;
    bool released;
  };
  const Case cases[] = {
      {"hello", "hellos", true}, {"Save", "Cancel", false}, {"same", "same", false}};
  uint64_t hash = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Node was, now;
    was.id = now.id = 7;
    was.text = spec(c.before);
    was.text.make_mut().hash_cache = {1, 2, ++hash};
    was.text_layout = text.layout_live(c.before, was.text->font, 2);
    now.text = spec(c.after);
    commit::LayoutStore store;
    store.index[7] = 0;
    store.owners = {0};
    std::vector<Node> old;
    old.push_back(std::move(was));
    std::vector<Node> fresh;
    fresh.push_back(std::move(now));
    release_kept_layouts(old, fresh, store, text, {});
    EXPECT_FALSE(old[0].text_layout);
    EXPECT_EQ(text.caches().release_set().contains(hash), c.released);
  }
}

TEST_F(TextLayoutTest, MovedRangesLoseLayoutsAndVanishedIdsKeepThem) {
  std::vector<Node> old(3);
  for (uint64_t i = 0; i < 3; ++i) {
    old[i].id = 10 + i;
    old[i].text = spec("t");
    old[i].text_layout = text.layout_live("t", old[i].text->font, 2);
  }
  commit::LayoutStore store;
  store.index[99] = 0;  // none of the old ids is laid out again
  store.owners = {0};
  const memo_reuse::ReusedSpan moved{1, 0, 1, 0};  // old start 1, length 1
  release_kept_layouts(old, {}, store, text, std::span(&moved, 1));
  EXPECT_TRUE(old[0].text_layout);
  EXPECT_FALSE(old[1].text_layout);
  EXPECT_TRUE(old[2].text_layout);
}

}  // namespace
}  // namespace quon::runtime::commit::text_layout

namespace quon::runtime::commit::text_layout {
namespace {

// A field 100 pixels wide at scale 2 (caret 3 pixels) over a layout 130 pixels wide.
TEST(CaretScroll, MovesOnlyAsFarAsTheCaretNeeds) {
  struct Case {
    float caret_x, previous_px, expect;
  };
  const Case cases[] = {
      {120, 0, 23},  // past the right edge: the caret lands just inside
      {10, 23, 10},  // back before the offset: the field follows the caret
      {60, 23, 23},  // inside the visible part: nothing moves
      {200, 0, 33},  // never past the layout's end plus the caret
      {-5, 10, 0},   // never below 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(scroll_to_caret(c.caret_x, c.previous_px, 130, 2, 100), c.expect) << c.caret_x;
}

TEST(CaretScroll, CaretOffsetsInTheShownText) {
  edit::TextEdit plain;
  plain.text = "h\xC3\xA9llo";  // é is two bytes
  plain.caret = 2;              // inside é: moved back to its first byte
  EXPECT_EQ(caret_offset(plain, 6, false), 1u);

  edit::TextEdit secret;
  secret.secure = true;
  secret.text = "h\xC3\xA9llo";
  secret.caret = 3;  // after two characters
  EXPECT_EQ(caret_offset(secret, 15, false), 6u);
  EXPECT_EQ(caret_offset(secret, 36, true), 36u);
  secret.text.clear();
  secret.caret = 0;
  EXPECT_EQ(caret_offset(secret, 0, true), 0u);

  edit::TextEdit composing;
  composing.text = "ab";
  composing.anchor = composing.caret = 1;
  composing.preedit = edit::Preedit{"xyz", std::pair<uint32_t, uint32_t>{2, 2}};
  EXPECT_EQ(caret_offset(composing, 5, false), 3u);
  composing.preedit->cursor.reset();
  EXPECT_EQ(caret_offset(composing, 5, false), 4u);
}

TEST(CaretScroll, LosingFocusForgetsTheScroll) {
  text::TextSystem text{std::span<const text::FontFile>{}, "Inter", "Inter"};
  const std::string content = "a single line much wider than the field it is typed into";
  TextSpec spec;
  spec.font.size = 14;
  const text::SharedLayout layout = text.layout_live(content, spec.font, 2);
  std::unordered_map<std::string, float> scrolls;
  edit::TextEdit edit;
  edit.text = content;
  edit.caret = content.size();
  edit.focused = true;
  const float at_end = single_line_scroll(scrolls, "field", edit, content.size(), *layout, 2, 100);
  EXPECT_GT(at_end, 0);
  EXPECT_EQ(scrolls.at("field"), at_end / 2);
  edit.focused = false;
  EXPECT_EQ(single_line_scroll(scrolls, "field", edit, content.size(), *layout, 2, 100), 0);
  EXPECT_FALSE(scrolls.contains("field"));
}

}  // namespace
}  // namespace quon::runtime::commit::text_layout
