// Decoration boxes: span backgrounds and underlines, rings, highlights, strikes, pill chips.
#include "quon/text/decoration.h"

#include <gtest/gtest.h>

#include "quon/text/cursor.h"
#include "quon/text/pill_chips.h"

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

TEST_F(DecorationTest, ALayoutNamingAFaceThisSystemLacksStillGetsItsLines) {
  TextLayout l = *lay("ab");
  for (LayoutRun& r : l.runs)
    r.face = 60000;
  Span under;
  under.end = 2;
  under.underline = Color{0, 0, 0, 1};
  std::vector<Span> spans{under};
  std::vector<Strike> strikes{{0, 2, std::nullopt}};
  std::vector<PaintedDeco> decos;
  decorations_with_rings(ts->fonts(), l, spans, {}, 0, 0, decos, 2);
  strike_decorations(ts->fonts(), l, spans, strikes, Color{}, 0, 0, 2, decos);
  EXPECT_EQ(decos.size(), 2u);
}

TEST_F(DecorationTest, UnderlineIsASquareLineBelowTheBaseline) {
  auto l = lay("hello world");
  Span s;
  s.start = 6;
  s.end = 11;
  s.underline = Color{0, 0, 1, 1};
  std::vector<PaintedDeco> out;
  decorations_with_rings(ts->fonts(), *l, std::vector<Span>{s}, {}, 100, 50, out, 2);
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
  decorations_with_rings(ts->fonts(), *l, std::vector<Span>{s}, {}, 0, 0, out, 2);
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
  decorations_with_rings(ts->fonts(), *l, {}, std::vector<TextRing>{ring}, 0, 0, out, 2);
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
  highlight_decorations(*l, std::vector<TextHighlight>{h}, 3, 0, 0, out, 2);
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
  strike_decorations(ts->fonts(), *l, std::vector<Span>{red}, strikes, Color{0, 0, 0, 1}, 0, 0, 2,
                     out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].fill, (Color{1, 0, 0, 1}));
  EXPECT_EQ(out[1].fill, (Color{0, 0, 0, 1}));
  EXPECT_LT(out[0].y, l->lines[0].baseline);
  EXPECT_GT(out[0].y, l->lines[0].top);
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
