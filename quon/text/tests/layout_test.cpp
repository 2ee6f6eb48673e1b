// Lines, widths, alignment and measurement of laid-out text, run layouts and the streaming
// height lag.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "quon/text/cursor.h"
#include "quon/text/line_metrics.h"
#include "quon/text/tests/text_fixture.h"

namespace quon::text {
namespace {

using namespace quon::text::testing;

class LayoutTest : public TextTest {
 protected:
  float width_of(std::string_view text) { return lay(text, INFINITY)->width; }
  float caret(const TextLayout& l, uint32_t i) {
    return static_cast<float>(
        cursor::cursor_geometry(cursor::cursor_at_byte(l, i, false), l, 1).left);
  }
};

TEST_F(LayoutTest, LineRangesTileTheText) {
  std::string text = "The quick brown fox jumps over the lazy dog again and again";
  auto l = lay(text, 150);
  ASSERT_GT(l->lines.size(), 2u);
  uint32_t at = 0;
  for (const LayoutLine& line : l->lines) {
    EXPECT_EQ(line.start, at);
    at = line.end;
    EXPECT_LE(line.advance - line.trailing_ws, 150.0f + 1e-3f) << shown_range(text, line);
    EXPECT_GT(line.bottom, line.top);
    EXPECT_GT(line.baseline, line.top);
    EXPECT_LT(line.baseline, line.bottom);
  }
  EXPECT_EQ(at, text.size());
  EXPECT_TRUE(l->lines.front().soft_wrap);
  EXPECT_TRUE(l->lines.back().ends_paragraph);
  EXPECT_FLOAT_EQ(l->height, l->lines.back().bottom);
}

TEST_F(LayoutTest, WrappedLinesKeepTrailingSpaceOutOfTheWidth) {
  auto l = lay("hello world", width_of("hello world") - 1);
  ASSERT_EQ(l->lines.size(), 2u);
  const LayoutLine& first = l->lines[0];
  EXPECT_EQ(first.end, 6u);  // "hello " keeps its space
  EXPECT_GT(first.trailing_ws, 3);
  EXPECT_NEAR(first.advance - first.trailing_ws, width_of("hello"), 0.01);
  EXPECT_NEAR(width_of("hello "), width_of("hello"), 0.01);  // trailing space is not width
  EXPECT_NEAR(l->width, std::max(width_of("hello"), width_of("world")), 0.01);
}

TEST_F(LayoutTest, MinContentAtWidthZeroIsTheWidestWord) {
  auto l = lay("a tremendous cat", 0);
  EXPECT_EQ(l->lines.size(), 3u);
  EXPECT_NEAR(l->width, width_of("tremendous"), 0.01);
}

TEST_F(LayoutTest, TextThatDoesNotWrapStaysOnOneLine) {
  auto l = lay("one two three", 10, /*wrap=*/false);
  EXPECT_EQ(l->lines.size(), 1u);
}

TEST_F(LayoutTest, LineFeedsEndParagraphsAndATrailingOneAddsAnEmptyLine) {
  auto l = lay("ab\ncd\n", INFINITY);
  ASSERT_EQ(l->lines.size(), 3u);
  EXPECT_EQ(l->lines[0].start, 0u);
  EXPECT_EQ(l->lines[0].end, 3u);
  EXPECT_TRUE(l->lines[0].ends_paragraph);
  EXPECT_FALSE(l->lines[0].soft_wrap);
  EXPECT_EQ(l->lines[2].start, 6u);
  EXPECT_EQ(l->lines[2].end, 6u);
  for (const LayoutGlyph& g : l->glyphs)
    EXPECT_NE(g.cluster, 2u) << "line feed was shaped";
}

TEST_F(LayoutTest, MalformedUtf8IsLaidOutWithoutLosingBytes) {
  std::string text =
      "ab\xff\xfe cd\xed\xa0\x80 \xf7\xbf\xbf\xbf x\xe2\x82";  // stray bytes, a surrogate,
  // a value past U+10FFFF and a cut sequence
  auto l = lay(text, 20);
  ASSERT_FALSE(l->lines.empty());
  EXPECT_EQ(l->lines.front().start, 0u);
  EXPECT_EQ(l->lines.back().end, text.size());
  EXPECT_EQ(l->graphemes.back().end, text.size());
}

TEST_F(LayoutTest, OverlongAndInvalidLeadSequencesAreNotCharacters) {
  // C0 8A would decode to a line feed, F8 88 80 80 to U+8000 and E0 80 AF to '/': none of
  // them may act as that character.
  for (std::string text : {std::string("a\xc0\x8a"
                                       "b"),
                           std::string("a\xe0\x80\x8a"
                                       "b"),
                           std::string("a\xf0\x80\x80\x8a"
                                       "b")}) {
    auto l = lay(text, INFINITY);
    ASSERT_EQ(l->lines.size(), 1u) << "an overlong line feed broke the line";
    EXPECT_EQ(l->lines[0].end, text.size());
  }
  std::string lead =
      "a\xf8\x88\x80\x80"
      "b";
  auto l = lay(lead, INFINITY);
  ASSERT_FALSE(l->graphemes.empty());
  // Each stray byte is its own replacement character, as HarfBuzz also treats it.
  EXPECT_EQ(l->graphemes.size(), 6u);
}

TEST_F(LayoutTest, DegenerateSizesLayOutAndEmitWithoutFailing) {
  for (float size : {0.0f, -12.0f, NAN, INFINITY, 1e30f, 1e-30f}) {
    Font f;
    f.size = size;
    f.line_height = size;
    f.letter_spacing = size;
    Span big;
    big.start = 1;
    big.end = 3;
    big.size = size;
    std::vector<Span> spans{big};
    InlineBox box{2, size, 0};
    LayoutRequest r = request("ab cd\nef", f, 2);
    r.spans = spans;
    r.boxes = std::span(&box, 1);
    r.max_width = 30;
    r.has_limit = true;
    r.wrap = true;
    auto l = ts->layout_cached(r);
    ASSERT_FALSE(l->lines.empty()) << size;
    EXPECT_EQ(l->lines.back().end, 8u) << size;
    std::vector<GlyphQuad> quads;
    ts->glyphs_for_layout(*l, 0, 0, quads);
    cursor::cursor_geometry(cursor::cursor_at_byte(*l, 4, false), *l, 3);
    cursor::cursor_from_point(*l, 5, 5);
  }
}

TEST_F(LayoutTest, EmptyTextHasOneLineOfTheFontsHeight) {
  auto l = lay("", INFINITY);
  ASSERT_EQ(l->lines.size(), 1u);
  EXPECT_GT(l->height, 13 * 2 * 0.9);
  EXPECT_EQ(l->width, 0);
}

TEST_F(LayoutTest, ExplicitLineHeightSetsEveryLineAndCentresTheGlyphs) {
  font.line_height = 20;
  auto l = lay("one two three four", 60);
  ASSERT_GT(l->lines.size(), 1u);
  for (size_t i = 0; i < l->lines.size(); ++i) {
    EXPECT_FLOAT_EQ(l->lines[i].top, 40.0f * i);
    EXPECT_FLOAT_EQ(l->lines[i].bottom, 40.0f * (i + 1));
  }
}

struct AlignCase {
  uint8_t code;
  float expected_x;  // as a share of the free width
};

class AlignmentTest : public LayoutTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(AlignmentTest, OffsetsTheLineInsideTheWidth) {
  auto l = lay("short", 200, true, GetParam().code);
  float free = 200 - width_of("short");
  EXPECT_NEAR(l->lines[0].x, free * GetParam().expected_x, 0.01);
  EXPECT_NEAR(l->glyphs[0].x, l->lines[0].x, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Codes, AlignmentTest,
                         ::testing::Values(AlignCase{kAlignStart, 0}, AlignCase{kAlignEnd, 1},
                                           AlignCase{kAlignCenter, 0.5f}));

TEST_F(LayoutTest, JustifyFillsEveryWrappedLineButTheLast) {
  std::string text = "aa bb cc dd ee ff gg hh ii jj kk";
  auto l = lay(text, 120, true, kAlignJustify);
  ASSERT_GT(l->lines.size(), 1u);
  for (size_t i = 0; i + 1 < l->lines.size(); ++i) {
    const LayoutLine& line = l->lines[i];
    EXPECT_NEAR(line.advance - line.trailing_ws, 120, 0.01) << i;
    const LayoutGlyph& last = l->glyphs[l->runs[line.item_end - 1].glyph_end - 1];
    EXPECT_LE(last.x + last.advance, 120 + line.trailing_ws + 0.01);
  }
  const LayoutLine& last = l->lines.back();
  EXPECT_LT(last.advance - last.trailing_ws, 119);
}

// An indented paragraph breaks as the same paragraph unindented in the width left beside the
// indent, and its lines are moved by the indent; other paragraphs keep theirs.
TEST_F(LayoutTest, ParagraphIndentsNarrowAndMoveTheirLines) {
  const std::string first = "one two three four five six seven eight";
  const std::string text = first + "\nplain";
  const float width = 150, indent = 40;
  auto indented = [&](std::span<const float> indents, uint8_t align) {
    LayoutRequest r = request(text, font, 2);
    r.max_width = width;
    r.has_limit = true;
    r.wrap = true;
    r.align = align;
    r.indents = indents;
    return ts->layout_cached(r);
  };
  const float indents[] = {indent};
  auto l = indented(indents, kAlignStart);
  auto narrow = lay(first, width - indent);
  ASSERT_GT(narrow->lines.size(), 1u);
  ASSERT_EQ(l->lines.size(), narrow->lines.size() + 1);
  float widest = 0;
  for (size_t i = 0; i < narrow->lines.size(); ++i) {
    const LayoutLine& a = l->lines[i];
    const LayoutLine& b = narrow->lines[i];
    EXPECT_EQ(a.start, b.start) << i;
    EXPECT_EQ(std::min<size_t>(a.end, first.size()), b.end) << i;  // the last keeps its break
    EXPECT_FLOAT_EQ(a.x, indent) << i;
    const LayoutRun& run = l->runs[a.item_begin];
    EXPECT_NEAR(l->glyphs[run.glyph_begin].x,
                narrow->glyphs[narrow->runs[b.item_begin].glyph_begin].x + indent, 1e-3)
        << i;
    widest = std::max(widest, indent + a.advance - a.trailing_ws);
  }
  EXPECT_FLOAT_EQ(l->lines.back().x, 0);  // the plain paragraph has no entry
  EXPECT_NEAR(l->width, std::max(widest, width_of("plain")), 1e-3);

  // Centred lines are centred in the room beside the indent.
  auto centred = indented(indents, kAlignCenter);
  const LayoutLine& c = centred->lines.front();
  EXPECT_NEAR(c.x, indent + (width - indent - (c.advance - c.trailing_ws)) / 2, 1e-3);

  // Indents are part of the cache key; unusable ones count as none.
  const float other[] = {indent + 1};
  EXPECT_NE(indented(other, kAlignStart).get(), l.get());
  const float unusable[] = {-5, NAN};
  auto none = indented(unusable, kAlignStart);
  for (const LayoutLine& line : none->lines)
    EXPECT_FLOAT_EQ(line.x, 0);
}

TEST_F(LayoutTest, LetterSpacingWidensEveryGrapheme) {
  float plain = width_of("abcd");
  font.letter_spacing = 1;  // point = 2 px
  EXPECT_NEAR(width_of("abcd"), plain + 4 * 2, 0.01);
}

TEST_F(LayoutTest, SpansChangeSizeAndCarryTheirInkIndex) {
  Span big;
  big.start = 2;
  big.end = 4;
  big.size = 26;
  Span red;
  red.start = 0;
  red.end = 1;
  red.color = Color{1, 0, 0, 1};
  std::vector<Span> spans{big, red};
  LayoutRequest r = request("abcdef", font, 2);
  r.spans = spans;
  auto l = ts->layout_cached(r);
  ASSERT_EQ(l->runs.size(), 3u);
  EXPECT_FLOAT_EQ(l->runs[1].size_px, 52);
  EXPECT_EQ(l->glyphs[0].ink, 2);  // red: the second span
  EXPECT_EQ(l->glyphs[2].ink, 1);
  EXPECT_EQ(l->glyphs[5].ink, 0);
  EXPECT_GT(l->lines[0].bottom - l->lines[0].top, 52);
}

TEST_F(LayoutTest, SecureInputKeepsEveryCharacterItsOwnGlyph) {
  auto dj = make_system(kDejaVu, "DejaVu Sans");
  LayoutRequest r = request("office", font, 2);
  auto shaped = dj->layout_cached(r);
  r.layout_flag = kLayoutSecureInput;
  auto secure = dj->layout_cached(r);
  EXPECT_LT(shaped->glyphs.size(), 6u);  // the ffi ligature
  EXPECT_EQ(secure->glyphs.size(), 6u);
}

TEST_F(LayoutTest, RunLayoutPlacesEveryPieceAndClosesWithTheWidth) {
  TextRun run{"Hello world", {0, 6}, {}};
  auto r = ts->run_layout(run, font, 2);
  ASSERT_EQ(r->pieces.size(), 3u);
  EXPECT_EQ(r->pieces[0].x, 0);
  EXPECT_NEAR(r->pieces[1].x, caret(*r->layout, 6), 1e-3);
  EXPECT_EQ(r->pieces[2].start, 11u);
  EXPECT_FLOAT_EQ(r->pieces[2].x, r->layout->width);
  EXPECT_EQ(r->x(6), r->pieces[1].x);
  EXPECT_FALSE(r->x(40).has_value());
  EXPECT_EQ(ts->run_layout(run, font, 2).get(), r.get());
  std::vector<GlyphQuad> quads;
  ts->glyphs_in(*r, 6, 0, 0, quads, 1);
  ASSERT_EQ(quads.size(), 5u);
  EXPECT_EQ(quads[0].cluster, 6u);
}

TEST_F(LayoutTest, StreamHeightLagFollowsTheLastLinesFill) {
  auto l = lay("abc");
  const LayoutLine& line = l->lines[0];
  float width = 4 * l->width;
  float want = 0.52f * ((line.bottom - line.top) / 2) * 0.75f;
  EXPECT_NEAR(line_metrics::stream_height_lag(*l, width, 2), want, 1.0 / 64);
  float lag = line_metrics::stream_height_lag(*l, width, 2);
  EXPECT_EQ(lag * 64, std::round(lag * 64));
  EXPECT_EQ(line_metrics::stream_height_lag(TextLayout{}, 100, 2), 0);
  EXPECT_EQ(line_metrics::stream_height_lag(*l, l->width, 2), 0);
}

TEST_F(LayoutTest, StreamHeightLagCountsTheLastLinesWholeAdvance) {
  // The line's width is its advance, trailing white space included.
  auto l = lay("abc    ");
  const LayoutLine& line = l->lines[0];
  ASSERT_GT(line.trailing_ws, 0);
  float width = 4 * line.advance;
  double want = 0.52 * ((line.bottom - line.top) / 2.0) * (1 - line.advance / width);
  EXPECT_NEAR(line_metrics::stream_height_lag(*l, width, 2), want, 0.5 / 64);
  EXPECT_EQ(line_metrics::stream_height_lag(*l, line.advance, 2), 0);
}

}  // namespace
}  // namespace quon::text

namespace quon::text {
namespace {

using namespace quon::text::testing;

// Every field of a layout, floats exactly.
std::string printed(const TextLayout& l) {
  std::string out = fmt::format("{:a} {:a} {}\n", l.width, l.height, l.text_length);
  for (const LayoutLine& x : l.lines)
    out +=
        fmt::format("line {:a} {:a} {:a} {:a} {:a} {:a} {} {} {} {} {} {} {} {}\n", x.x, x.advance,
                    x.trailing_ws, x.top, x.bottom, x.baseline, x.start, x.end, x.item_begin,
                    x.item_end, x.grapheme_begin, x.grapheme_end, x.soft_wrap, x.ends_paragraph);
  for (const LayoutRun& x : l.runs)
    out += fmt::format("run {} {} {} {} {} {} {} {} {} {:a} {:a} {:a} {:a} {:a}\n", x.start, x.end,
                       x.glyph_begin, x.glyph_end, x.face, x.inline_box, x.rtl, x.image, x.oblique,
                       x.size_px, x.ascent, x.descent, x.x, x.advance);
  for (const LayoutGlyph& x : l.glyphs)
    out +=
        fmt::format("glyph {} {:a} {:a} {:a} {} {}\n", x.id, x.x, x.y, x.advance, x.cluster, x.ink);
  for (const LayoutGrapheme& x : l.graphemes)
    out += fmt::format("grapheme {} {} {:a} {:a} {}\n", x.start, x.end, x.x, x.advance, x.space);
  return out;
}

TEST(LayoutScratch, ALayoutIsTheSameWhateverWasLaidOutBeforeItOnTheThread) {
  auto ts = make_system(kInter, "Inter");
  Font font;
  Font mono;
  mono.family = "ui-monospace";
  mono.letter_spacing = 0.5f;
  const std::string huge(20'000, 'w');  // past what a thread keeps between layouts
  const std::vector<Span> spans{[] {
    Span s;
    s.start = 2;
    s.end = 9;
    s.size = 20;
    s.color = Color{1, 0, 0, 1};
    return s;
  }()};
  const std::vector<InlineBox> boxes{{3, 25, 1}};
  const std::vector<float> indents{12, 0, 30};
  struct Case {
    std::string text;
    const Font* font;
    bool spans, boxes, indents, concealed;
    float width;
  };
  const std::vector<Case> cases{
      {"office affine fluffy, a long line that wraps at the width", &font, false, false, false,
       false, 90},
      {"Emoji \U0001F600 and \u2764 from the fallback face", &font, true, false, false, false,
       INFINITY},
      {"\u05E9\u05DC\u05D5\u05DD hello \u0645\u0631\u062D\u0628\u0627", &font, false, true, false,
       false, 60},
      {"one\ntwo three four\nfive", &mono, true, false, true, false, 70},
      {"hunter2 secret", &font, false, false, false, true, INFINITY},
      {huge, &font, false, false, false, false, 500},
      {"x", &font, false, false, false, false, 0},
  };
  auto lay = [&](const Case& c) {
    LayoutRequest r = request(c.text, *c.font, 2);
    if (c.spans) r.spans = spans;
    if (c.boxes) r.boxes = boxes;
    if (c.indents) r.indents = indents;
    r.cacheable = !c.concealed;
    r.max_width = c.width;
    r.has_limit = std::isfinite(c.width);
    r.wrap = true;
    return printed(*ts->layout_uncached(r));
  };
  // The reference: each case alone on a thread of its own.
  std::vector<std::string> alone;
  for (const Case& c : cases)
    std::thread([&] { alone.push_back(lay(c)); }).join();
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(lay(cases[i]), alone[i]) << "forward, case " << i;
  for (size_t i = cases.size(); i-- > 0;)
    EXPECT_EQ(lay(cases[i]), alone[i]) << "backward, case " << i;
}

TEST(InlineBoxes, ABoxTakesItsGraphemesPlaceWithItsWidth) {
  auto ts = make_system(kInter, "Inter");
  Font font;
  std::string text = "ab\uFFFCcd";
  std::vector<InlineBox> boxes{{2, 30, 1}};
  LayoutRequest r = request(text, font, 2);
  r.boxes = boxes;
  auto l = ts->layout_cached(r);
  LayoutRequest plain = request("abcd", font, 2);
  auto p = ts->layout_cached(plain);
  EXPECT_NEAR(l->width, p->width + 60, 0.01);
  const LayoutRun* box = nullptr;
  for (const LayoutRun& run : l->runs) {
    if (run.inline_box) box = &run;
  }
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->start, 2u);
  EXPECT_EQ(box->end, 5u);
  EXPECT_FLOAT_EQ(box->advance, 60);
  for (const LayoutGlyph& g : l->glyphs)
    EXPECT_NE(g.cluster, 2u);
  auto with = cursor::range_boxes(*l, 2, 5, true);
  auto without = cursor::range_boxes(*l, 2, 5, false);
  ASSERT_EQ(with.size(), 1u);
  EXPECT_NEAR(with[0].right - with[0].left, 60, 0.01);
  auto c = cursor::cluster_before(*l, 5);
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->inline_box);
  EXPECT_EQ(c->start, 2u);
  EXPECT_TRUE(without.empty());
}

}  // namespace
}  // namespace quon::text
