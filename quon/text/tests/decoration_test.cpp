// Decoration boxes, run layouts, the streaming height lag, outlines and their flattening.
#include <gtest/gtest.h>

#include <cmath>

#include <ft2build.h>
#include "quon/text/cursor.h"
#include "quon/text/line_metrics.h"
#include "quon/text/outline.h"
#include "quon/text/pill_chips.h"
#include FT_FREETYPE_H
#include <hb.h>

#include "quon/text/tests/text_fixture.h"

namespace quon::text {
namespace {

using namespace quon::text::testing;

class DecorationTest : public TextTest {
 protected:
  float caret(const TextLayout& l, uint32_t i) {
    return static_cast<float>(
        cursor::cursor_geometry(cursor::cursor_at_byte(l, i, false), l, 1).left);
  }
};

TEST_F(DecorationTest, UnderlineIsASquareLineBelowTheBaseline) {
  auto l = lay("hello world");
  Span s;
  s.start = 6;
  s.end = 11;
  s.underline = Color{0, 0, 1, 1};
  std::vector<PaintedDeco> out;
  ts->decorations_with_rings(*l, std::vector<Span>{s}, {}, 100, 50, out, 2);
  ASSERT_EQ(out.size(), 1u);
  const PaintedDeco& d = out[0];
  EXPECT_EQ(d.radius, 0);
  EXPECT_EQ(d.has_border, 0u);
  EXPECT_NEAR(d.x, 100 + caret(*l, 6), 1e-3);
  EXPECT_NEAR(d.width, caret(*l, 11) - caret(*l, 6), 1e-3);
  EXPECT_GT(d.y, 50 + l->lines[0].baseline);
  EXPECT_LT(d.y, 50 + l->lines[0].bottom);
  EXPECT_GE(d.height, 2);
  EXPECT_EQ(d.reveal, 10u);
  EXPECT_EQ(d.fill, (Color{0, 0, 1, 1}));
}

TEST_F(DecorationTest, BackgroundIsPaddedAndRounded) {
  auto l = lay("a code b");
  Span s;
  s.start = 2;
  s.end = 6;
  s.background = Color{0.5f, 0.5f, 0.5f, 1};
  s.background_pad = 2;
  std::vector<PaintedDeco> out;
  ts->decorations_with_rings(*l, std::vector<Span>{s}, {}, 0, 0, out, 2);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].x, caret(*l, 2) - 4, 1e-3);
  EXPECT_NEAR(out[0].width, caret(*l, 6) - caret(*l, 2) + 8, 1e-3);
  EXPECT_FLOAT_EQ(out[0].y, l->lines[0].top);
  EXPECT_FLOAT_EQ(out[0].height, l->lines[0].bottom - l->lines[0].top);
  EXPECT_GT(out[0].radius, 0);
}

TEST_F(DecorationTest, RingsGiveOneBorderedBoxPerLine) {
  auto whole = lay("hello world");
  auto l = lay("hello world", whole->width - 1);
  TextRing ring{2, 9, Color{1, 0, 0, 1}, 1.5f, 3};
  std::vector<PaintedDeco> out;
  ts->decorations_with_rings(*l, {}, std::vector<TextRing>{ring}, 0, 0, out, 2);
  ASSERT_EQ(out.size(), 2u);
  for (const PaintedDeco& d : out) {
    EXPECT_EQ(d.has_border, 1u);
    EXPECT_FLOAT_EQ(d.border_width, 3);
    EXPECT_FLOAT_EQ(d.radius, 6);
  }
  EXPECT_FLOAT_EQ(out[1].y, l->lines[1].top);
}

TEST_F(DecorationTest, HighlightsAreClampedToTheShownLength) {
  auto l = lay("Hello…");
  TextHighlight h;
  h.start = 0;
  h.end = 100;
  h.fill = Color{1, 1, 0, 0.5f};
  std::vector<PaintedDeco> out;
  ts->highlight_decorations(*l, std::vector<TextHighlight>{h}, 3, 0, 0, out, 2);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].x + out[0].width, caret(*l, 3), 1e-3);
  EXPECT_EQ(out[0].reveal, 2u);
}

TEST_F(DecorationTest, StrikesTakeTheirSpansColourThenTheDefault) {
  auto l = lay("strike me");
  Span red;
  red.start = 0;
  red.end = 6;
  red.color = Color{1, 0, 0, 1};
  std::vector<Strike> strikes{{0, 6, std::nullopt}, {7, 9, std::nullopt}};
  std::vector<PaintedDeco> out;
  ts->strike_decorations(*l, std::vector<Span>{red}, strikes, Color{0, 0, 0, 1}, 0, 0, 2, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].fill, (Color{1, 0, 0, 1}));
  EXPECT_EQ(out[1].fill, (Color{0, 0, 0, 1}));
  EXPECT_LT(out[0].y, l->lines[0].baseline);
  EXPECT_GT(out[0].y, l->lines[0].top);
}

TEST_F(DecorationTest, RunLayoutPlacesEveryPieceAndClosesWithTheWidth) {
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

TEST_F(DecorationTest, StreamHeightLagFollowsTheLastLinesFill) {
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

TEST_F(DecorationTest, StreamHeightLagCountsTheLastLinesWholeAdvance) {
  // The line's width is its advance, trailing white space included.
  auto l = lay("abc    ");
  const LayoutLine& line = l->lines[0];
  ASSERT_GT(line.trailing_ws, 0);
  float width = 4 * line.advance;
  double want = 0.52 * ((line.bottom - line.top) / 2.0) * (1 - line.advance / width);
  EXPECT_NEAR(line_metrics::stream_height_lag(*l, width, 2), want, 0.5 / 64);
  EXPECT_EQ(line_metrics::stream_height_lag(*l, line.advance, 2), 0);
}

TEST_F(DecorationTest, RunGlyphsFromAPieceSitAtTheLayoutsPixelPositions) {
  TextRun run{"Hello world", {0, 6}, {}};
  auto r = ts->run_layout(run, font, 2);
  float x6 = *r->x(6);
  // The run is laid out in device pixels already; the pixel scale must not scale it again.
  std::vector<GlyphQuad> piece, all;
  ts->glyphs_in(*r, 6, -x6, 0, piece, 2);
  ts->glyphs_in_band(*r->layout, -x6, 0, true, all, 1, -INFINITY, INFINITY);
  std::erase_if(all, [](const GlyphQuad& q) { return q.cluster < 6; });
  ASSERT_EQ(piece.size(), all.size());
  ASSERT_FALSE(piece.empty());
  for (size_t i = 0; i < piece.size(); ++i) {
    EXPECT_EQ(piece[i].x, all[i].x);
    EXPECT_EQ(piece[i].width, all[i].width);
    EXPECT_EQ(piece[i].u, all[i].u);
  }
  EXPECT_LT(std::fabs(piece[0].x), 3);
}

TEST(Outline, FlatSegmentIsOneLineAndACurveSplitsUntilFlat) {
  std::vector<outline::PathCmd> out;
  outline::flatten_quad({0, 0}, {1, 0}, {2, 0}, 0, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].p.x, 2);
  out.clear();
  // The second difference 20 quarters with every split: 20/4³ ≤ 0.8 after three levels.
  outline::flatten_quad({0, 0}, {10, 10}, {20, 0}, 0, out);
  ASSERT_EQ(out.size(), 8u);
  for (const auto& c : out) {
    EXPECT_EQ(c.kind, outline::kLineTo);
    EXPECT_NEAR(c.p.y, c.p.x * (20 - c.p.x) / 20, 1e-9);  // on the parabola
  }
  EXPECT_EQ(out[3].p.x, 10);
  EXPECT_EQ(out[7].p.x, 20);
  out.clear();
  outline::flatten_quad({0, 0}, {1e9, 1e9}, {0, 1}, 22, out);
  EXPECT_EQ(out.size(), 2u);  // depth 23 accepts whatever is left
}

TEST(Outline, GlyphOutlineHasClosedContoursAndFlattensToLines) {
  FontCollection fonts(CollectionOptions{false});
  ASSERT_TRUE(fonts.add_file(font_file(kDejaVu)));
  const FontFace& face = fonts.face(0);
  hb_codepoint_t glyph = 0;
  ASSERT_TRUE(face.has_glyph('O'));
  glyph = FT_Get_Char_Index(face.ft(), 'O');
  auto path = outline::glyph_outline(face, glyph, 32);
  int moves = 0, closes = 0;
  for (const auto& e : path) {
    moves += e.kind == outline::kMoveTo;
    closes += e.kind == outline::kClose;
  }
  EXPECT_EQ(moves, 2);
  EXPECT_EQ(closes, 2);
  int cubics = 0;
  auto flat = outline::flatten(path, [&](int, auto, auto, auto, outline::Point end, auto& o) {
    ++cubics;
    o.push_back({outline::kLineTo, end});
  });
  EXPECT_EQ(cubics, 0);  // DejaVu's outlines are quadratic
  for (const auto& c : flat) {
    EXPECT_NE(c.kind, outline::kQuadTo);
    EXPECT_GE(c.p.y, -1);
    EXPECT_LE(c.p.y, 32);
  }
  EXPECT_GT(flat.size(), path.size());
}

}  // namespace
}  // namespace quon::text

namespace quon::text {
namespace {

using namespace quon::text::testing;

TEST(PillChips, OneRoundedChipPerLineBoxWithItsIconAtTheStart) {
  auto ts = make_system(kInter, "Inter");
  Font font;
  auto l = ts->layout_cached(request("ask @maria now", font, 2));
  Icon at{"at", "<circle cx=\"12\" cy=\"12\" r=\"4\"/>"};
  std::vector<PillChip> pills{{"maria", &at, std::nullopt, 4, 10}};
  std::vector<PaintedDeco> chips;
  std::vector<PillIcon> icons;
  pill_chips::pill_chips(*l, pills, 0, 0, Color{0, 0, 1, 0.2f}, chips, icons, 13, 2);
  ASSERT_EQ(chips.size(), 1u);
  EXPECT_FLOAT_EQ(chips[0].radius, chips[0].height / 2);
  EXPECT_LE(chips[0].height, l->lines[0].bottom - l->lines[0].top);
  EXPECT_EQ(chips[0].reveal, 9u);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].size, 23u);
  EXPECT_GE(icons[0].x, chips[0].x);
}

}  // namespace
}  // namespace quon::text
