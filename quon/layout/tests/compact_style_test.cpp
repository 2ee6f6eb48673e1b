// Compact layout styles: inline versus cold form, conversion both ways, setters and equality.
#include "quon/layout/compact_style.h"

#include <gtest/gtest.h>

#include <random>

#include "base/testing/allocation_count.h"
#include "quon/layout/tests/test_host.h"

namespace quon::layout {
namespace {

using namespace engine;

TEST(CompactStyle, ElementDefaultDecodesToRelativeFlexThatNeitherGrowsNorShrinks) {
  CompactStyle c;
  EXPECT_FALSE(c.has_cold());
  Style s = c.to_style();
  EXPECT_EQ(s.display, Display::Flex);
  EXPECT_EQ(s.position, Position::Relative);
  EXPECT_EQ(s.size.width, Dimension::auto_());
  EXPECT_EQ(s.max_size.height, Dimension::auto_());
  EXPECT_EQ(s.flex_shrink, 0.0f);
  EXPECT_EQ(s.flex_grow, 0.0f);
  EXPECT_EQ(s.flex_basis, Dimension::auto_());
  EXPECT_FALSE(s.align_self.has_value());
}

TEST(CompactStyle, EngineDefaultPacksInlineAsTheSlotDefault) {
  CompactStyle c = CompactStyle::from_style(Style{});
  EXPECT_FALSE(c.has_cold());
  EXPECT_EQ(c.shrink, 0x3F80);
  EXPECT_EQ(c.flags, 0x00);
  EXPECT_EQ(c.kinds, 0x0AAA);
  EXPECT_EQ(c.align_self, CompactStyle::kAlignUnset);
  EXPECT_EQ(c, CompactStyle::engine_default());
}

TEST(CompactStyle, MarginOfZeroStaysInlineAndAnyOtherGoesColdUntilReset) {
  CompactStyle c;
  c.set_margin_top(0);
  EXPECT_FALSE(c.has_cold());
  c.set_margin_top(-0.0f);
  EXPECT_FALSE(c.has_cold());
  c.set_margin_top(1);
  ASSERT_TRUE(c.has_cold());
  EXPECT_EQ(c.engine_style().margin.top, LengthPercentageAuto::points(1));
  c.set_margin_top(0);
  EXPECT_FALSE(c.has_cold());
  EXPECT_EQ(c, CompactStyle());
}

TEST(CompactStyle, GapsExactInSixteenBitsStayInline) {
  struct Case {
    float gap;
    bool cold;
  } cases[] = {{8, false}, {0.5f, false}, {24, false}, {0.1f, true}, {7.3f, true}};
  for (auto [gap, cold] : cases) {
    CompactStyle c;
    c.set_gap(gap, gap);
    EXPECT_EQ(c.has_cold(), cold) << gap;
    EXPECT_EQ(c.engine_style().gap.width, LengthPercentage::points(gap)) << gap;
    EXPECT_EQ(c.engine_style().gap.height, LengthPercentage::points(gap)) << gap;
  }
}

TEST(CompactStyle, GrowSetsShrinkOneAndZeroBasisOnBothPaths) {
  for (float g : {1.0f, 0.3f}) {
    CompactStyle c;
    c.set_grow(g);
    EXPECT_EQ(c.has_cold(), g == 0.3f);
    Style s = c.engine_style();
    EXPECT_EQ(s.flex_grow, g);
    EXPECT_EQ(s.flex_shrink, 1.0f);
    EXPECT_EQ(s.flex_basis, Dimension::points(0));
  }
}

TEST(CompactStyle, GridAndAspectRatioAlwaysKeepAColdPart) {
  Style grid;
  grid.display = Display::Grid;
  EXPECT_TRUE(CompactStyle::from_style(grid).has_cold());
  CompactStyle c;
  c.set_aspect_ratio(1.5f);
  EXPECT_TRUE(c.has_cold());
  c.set_aspect_ratio(std::nullopt);
  EXPECT_FALSE(c.has_cold());
}

TEST(CompactStyle, GridPlacementsOfItemsKeepAColdPart) {
  Style s;
  s.grid_mut().column = {GridLine::line(2), GridLine::span(2)};
  CompactStyle c = CompactStyle::from_style(s);
  ASSERT_TRUE(c.has_cold());
  EXPECT_EQ(c.engine_style().grid().column.end, GridLine::span(2));
  CompactStyle copy = c;
  copy.cold->grid_mut().column.end = GridLine::span(3);
  EXPECT_EQ(c.engine_style().grid().column.end, GridLine::span(2));  // a deep copy
  EXPECT_FALSE(copy == c);
}

TEST(Style, GridListsAreCopiedOnFirstChange) {
  Style a;
  a.grid_mut().template_columns.push_back({});
  Style b = a;
  EXPECT_EQ(a, b);
  b.grid_mut().auto_flow = GridAutoFlow::Column;
  EXPECT_EQ(a.grid().auto_flow, GridAutoFlow::Row);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(Style{}.has_default_grid());
}

TEST(CompactStyle, AbsoluteWithoutInsetsStaysInlineAndWithAnInsetGoesCold) {
  CompactStyle c;
  c.set_absolute_inset(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(c.has_cold());
  EXPECT_EQ(c.to_style().position, Position::Absolute);
  c.set_absolute_inset(0, 0, std::nullopt, std::nullopt);
  ASSERT_TRUE(c.has_cold());
  Style s = c.engine_style();
  EXPECT_EQ(s.position, Position::Absolute);
  EXPECT_EQ(s.inset.left, LengthPercentageAuto::points(0));
  EXPECT_EQ(s.inset.right, LengthPercentageAuto::points(0));
  EXPECT_TRUE(s.inset.top.is_auto());
}

TEST(CompactStyle, FlexBasisOnlyPositiveZeroPointsOrAutoStaysInline) {
  Style s;
  s.flex_basis = Dimension::points(-0.0f);
  EXPECT_TRUE(CompactStyle::from_style(s).has_cold());
  s.flex_basis = Dimension::points(0.0f);
  EXPECT_FALSE(CompactStyle::from_style(s).has_cold());
  s.flex_basis = Dimension::percent(0.5f);
  EXPECT_TRUE(CompactStyle::from_style(s).has_cold());
}

TEST(CompactStyle, BaselineAlignmentKeepsAColdPartSoItIsNotLost) {
  Style s;
  s.align_items = {Align::Baseline, OverflowPosition::None};
  CompactStyle c = CompactStyle::from_style(s);
  ASSERT_TRUE(c.has_cold());
  EXPECT_EQ(c.engine_style().align_items.keyword, Align::Baseline);
}

TEST(CompactStyle, EqColdMatchesAnInlineStyleWithTheSameValues) {
  CompactStyle inl;
  inl.set_width(Dimension::points(120));
  inl.set_padding_all(LengthPercentage::percent(0.1f));
  inl.set_gap(8, 4);
  CompactStyle cold = inl;
  cold.cold = std::make_unique<Style>(inl.to_style());
  EXPECT_TRUE(CompactStyle::eq_cold(inl, cold));
  EXPECT_TRUE(CompactStyle::eq_cold(cold, inl));
  cold.cold->size.width = Dimension::points(121);
  EXPECT_FALSE(CompactStyle::eq_cold(inl, cold));
  // A cold part that is not representable inline never equals an inline style.
  CompactStyle with_margin = inl;
  with_margin.set_margin_left(3);
  EXPECT_FALSE(inl == with_margin);
}

TEST(CompactStyle, EqColdComparesFullStylesWhenBothAreCold) {
  CompactStyle a, b;
  a.set_margin_left(2);
  b.set_margin_left(2);
  EXPECT_TRUE(a == b);
  b.set_margin_right(1);
  EXPECT_FALSE(a == b);
  CompactStyle c = a;
  EXPECT_NE(c.cold.get(), a.cold.get());  // deep copy
  EXPECT_TRUE(c == a);
}

TEST(CompactStyleDeath, EqColdWithoutAnyColdPartIsAProgrammingError) {
  EXPECT_DEATH(CompactStyle::eq_cold(CompactStyle(), CompactStyle()), "eq_cold");
}

TEST(CompactStyle, NaNSizesNeverCompareEqual) {
  CompactStyle a;
  a.set_width(Dimension::points(std::nanf("")));
  CompactStyle b = a;
  EXPECT_FALSE(a == b);
}

TEST(CompactStyle, PaddingSettersClearThePercentBit) {
  CompactStyle c;
  c.set_padding_all(LengthPercentage::percent(0.25f));
  EXPECT_EQ(c.to_style().padding.top, LengthPercentage::percent(0.25f));
  c.set_pad_top(4);
  Style s = c.to_style();
  EXPECT_EQ(s.padding.top, LengthPercentage::points(4));
  EXPECT_EQ(s.padding.left, LengthPercentage::percent(0.25f));
}

TEST(CompactStyle, KeywordSizeRoundTripsInline) {
  CompactStyle c;
  c.set_width(Dimension::max_content());
  c.set_min_width(Dimension::percent(1));
  EXPECT_FALSE(c.has_cold());
  EXPECT_EQ(c.to_style().size.width, Dimension::max_content());
  EXPECT_EQ(c.to_style().min_size.width, Dimension::percent(1));
}

// The inline kinds hold one keyword, max-content: min-content needs the full style, through a
// setter and through from_style alike, and leaves it again once replaced.
TEST(CompactStyle, MinContentSizeKeepsAColdPart) {
  CompactStyle c;
  c.set_max_width(Dimension::min_content());
  ASSERT_TRUE(c.has_cold());
  EXPECT_EQ(c.to_style().max_size.width, Dimension::min_content());
  c.set_max_width(Dimension::max_content());
  EXPECT_FALSE(c.has_cold());
  Style s;
  s.min_size.height = Dimension::min_content();
  CompactStyle from = CompactStyle::from_style(s);
  ASSERT_TRUE(from.has_cold());
  EXPECT_EQ(from.to_style().min_size.height, Dimension::min_content());
}

TEST(CompactStyle, AlignmentBytesDecodeClampedKeywordsAndOverflowPositions) {
  CompactStyle c;
  c.align_items = 0x0F;      // keyword 15 reads as 9 (stretch)
  c.justify_content = 0x37;  // overflow 3 reads as unsafe, keyword 7 center
  Style s = c.to_style();
  EXPECT_EQ(s.align_items.keyword, Align::Stretch);
  EXPECT_EQ(s.justify_content.keyword, Align::Center);
  EXPECT_EQ(s.justify_content.overflow, OverflowPosition::Unsafe);
}

TEST(CompactStyle, DisplayCodesFollowTheEngineValues) {
  struct Case {
    Display d;
    uint8_t code;
  } cases[] = {{Display::Flex, 0}, {Display::Block, 1}, {Display::FlowRoot, 3}, {Display::None, 4}};
  for (auto [d, code] : cases) {
    Style s;
    s.display = d;
    CompactStyle c = CompactStyle::from_style(s);
    EXPECT_EQ(c.display_code(), code);
    EXPECT_EQ(c.to_style().display, d);
  }
}

// Random styles built from inline-representable values survive the round trip exactly, and
// their cold twins compare equal.
TEST(CompactStyle, RandomInlineStylesRoundTrip) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  auto dim = [&]() {
    switch (pick(4)) {
      case 0:
        return Dimension::points(float(pick(400)));
      case 1:
        return Dimension::percent(float(pick(100)) / 100);
      case 2:
        return Dimension::auto_();
      default:
        return Dimension::max_content();
    }
  };
  for (int i = 0; i < 500; ++i) {
    Style s;
    s.size = {dim(), dim()};
    s.min_size = {dim(), dim()};
    s.max_size = {dim(), dim()};
    s.padding = {LengthPercentage::points(float(pick(20))), LengthPercentage::percent(0.5f),
                 LengthPercentage::points(1.5f), LengthPercentage::points(0)};
    s.gap = {LengthPercentage::points(float(pick(16))), LengthPercentage::percent(0.25f)};
    s.flex_grow = float(pick(4));
    s.flex_shrink = float(pick(3));
    s.flex_basis = pick(2) ? Dimension::auto_() : Dimension::points(0);
    s.display = Display(pick(5) == 3 ? 2 : pick(5) % 5 == 3 ? 4 : pick(3));
    s.position = Position(pick(3));
    s.flex_direction = FlexDirection(pick(4));
    s.flex_wrap = FlexWrap(pick(3));
    s.overflow_x = Overflow(pick(4));
    s.overflow_y = Overflow(pick(4));
    s.align_items = {Align(pick(10)), OverflowPosition(pick(3))};
    if (pick(2)) s.align_self = Alignment{Align(pick(10)), OverflowPosition(pick(3))};
    s.justify_content = {Align(pick(10)), OverflowPosition(pick(3))};
    s.align_content = {Align(pick(10)), OverflowPosition(pick(3))};
    CompactStyle c = CompactStyle::from_style(s);
    ASSERT_FALSE(c.has_cold()) << i;
    EXPECT_EQ(c.to_style(), s) << i;
    CompactStyle twin = c;
    twin.cold = std::make_unique<Style>(s);
    EXPECT_TRUE(c == twin) << i;
  }
}

// What the engine sees is the same whichever path a setter took.
TEST(CompactStyle, ColdAndInlinePathsLayOutAlike) {
  auto lay_out = [](const CompactStyle& row, const CompactStyle& item) {
    testing::TestTree t;
    NodeId a = t.add(item.engine_style());
    NodeId b = t.add(item.engine_style());
    NodeId root = t.add(row.engine_style(), {a, b});
    t.compute(root, {AvailableSpace::definite(300), AvailableSpace::definite(100)});
    return t.layout(b).location.x;
  };
  CompactStyle row;
  row.set_width(Dimension::points(300));
  row.set_gap(0.1f, 0.1f);
  CompactStyle item;
  item.set_width(Dimension::points(50));
  EXPECT_NEAR(lay_out(row, item), 50.1f, 1e-4f);
  CompactStyle inline_row;
  inline_row.set_width(Dimension::points(300));
  inline_row.set_gap(8, 8);
  CompactStyle cold_row = inline_row;
  cold_row.set_margin_left(0);  // still inline
  cold_row.modify_cold([](Style& s) { s.scrollbar_width = 1; });
  ASSERT_TRUE(cold_row.has_cold());
  EXPECT_EQ(lay_out(inline_row, item), lay_out(cold_row, item));
}

TEST(CompactStyle, BuildingCopyingAndComparingTheCommonElementAllocatesNothing) {
  size_t before = base::testing::allocation_count();
  CompactStyle c;
  c.set_width(Dimension::points(120));
  c.set_height(Dimension::percent(1));
  c.set_min_width(Dimension::points(0));
  c.set_max_height(Dimension::max_content());
  c.set_padding_all(LengthPercentage::points(4));
  c.set_pad_left(6);
  c.set_gap(8, 0.5f);
  c.set_grow(1);
  c.set_flex_shrink(2);
  c.set_margin_top(0);
  c.set_absolute_inset(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  CompactStyle copy = c;
  CompactStyle assigned;
  assigned = copy;
  bool equal = copy == c && assigned == c;
  Style full = c.to_style();
  EXPECT_EQ(base::testing::allocation_count(), before);
  EXPECT_TRUE(equal);
  EXPECT_FALSE(c.has_cold());
  EXPECT_EQ(full.gap.height, LengthPercentage::points(0.5f));
  // A cold part, by contrast, is deep-copied into an allocation of its own.
  c.set_margin_left(2);
  before = base::testing::allocation_count();
  CompactStyle cold_copy = c.clone_cold();
  EXPECT_GT(base::testing::allocation_count(), before);
  EXPECT_NE(cold_copy.cold.get(), c.cold.get());
}

}  // namespace
}  // namespace quon::layout
