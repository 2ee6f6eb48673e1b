// Glyph outlines and their flattening to lines.
#include "quon/text/outline.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <hb.h>

#include "quon/text/tests/text_fixture.h"

namespace quon::text {
namespace {

using namespace quon::text::testing;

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
