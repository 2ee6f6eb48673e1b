// The engine through its host interface: the leaf measure, caching, hidden subtrees, the
// root entry's intrinsic probes and the alignment numbering other code relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "quon/layout/bench/text_tree.h"
#include "quon/layout/tests/test_host.h"

namespace quon::layout::testing {
namespace {

Style points(float w, float h) {
  Style s;
  s.size = {Dimension::points(w), Dimension::points(h)};
  return s;
}

// A text-like leaf: words of fixed width that wrap at the offered width.
MeasureFunction words(std::vector<int> lengths) {
  return [lengths](const OptSize& known, const Size<AvailableSpace>& avail) {
    return bench::measure_words(lengths, known, avail);
  };
}

TEST(LeafMeasure, ReceivesTheContentBoxAndTheRoomLeftAfterMarginsAndPadding) {
  TestTree t;
  OptSize seen_known;
  Size<AvailableSpace> seen_avail;
  Style leaf;
  leaf.padding = {LengthPercentage::points(5), LengthPercentage::points(5),
                  LengthPercentage::points(2), LengthPercentage::points(2)};
  leaf.margin.left = LengthPercentageAuto::points(10);
  NodeId l = t.add_leaf(leaf, [&](const OptSize& known, const Size<AvailableSpace>& avail) {
    seen_known = known;
    seen_avail = avail;
    return Size<float>{30, 12};
  });
  Style root = points(200, 100);
  root.flex_direction = FlexDirection::Column;
  root.align_items = {Align::Start, OverflowPosition::None};
  NodeId r = t.add(root, {l});
  t.compute(r, {AvailableSpace::definite(200), AvailableSpace::definite(100)});
  EXPECT_EQ(t.layout(l).size, (Size<float>{40, 16}));
  EXPECT_EQ(t.layout(l).location, (Point<float>{10, 0}));
  EXPECT_EQ(t.layout(l).content_inset, (Rect<float>{5, 5, 2, 2}));
  // Once both sizes are known the leaf is not measured again; the content question saw the
  // row's width less the margin and the padding.
  EXPECT_FALSE(seen_known.width.has_value());
  EXPECT_EQ(seen_avail.width, AvailableSpace::definite(200 - 10 - 10));
}

TEST(LeafMeasure, TextLikeLeavesWrapToTheirShareOfARow) {
  TestTree t;
  // 10 words of 5 characters: 50 px each, 4 px spaces.
  NodeId a = t.add_leaf(
      [] {
        Style s;
        s.flex_grow = 1;
        s.flex_basis = Dimension::points(0);
        return s;
      }(),
      words(std::vector<int>(10, 5)));
  NodeId b = t.add_leaf(points(100, 20), {});
  Style row = points(300, 0);
  row.size.height = Dimension::auto_();
  row.align_items = {Align::Start, OverflowPosition::None};
  NodeId r = t.add(row, {a, b});
  t.compute(r, {AvailableSpace::definite(300), AvailableSpace::max_content()});
  // The min-content width (one word) floors the item; it takes 200 px and wraps into five
  // lines of three words (3 * 35 + 2 * 4 = 113 <= 200 < 4 * 35 + 3 * 4).
  EXPECT_FLOAT_EQ(t.layout(a).size.width, 200);
  EXPECT_FLOAT_EQ(t.layout(a).size.height, 16 * 2);
  EXPECT_FLOAT_EQ(t.layout(r).size.height, 32);
}

// A paragraph in a column: its height is measured at the width its min or max width gives it,
// not at the column's.
TEST(LeafMeasure, TextInAColumnWrapsAtItsOwnMinOrMaxWidth) {
  struct Case {
    const char* what;
    float column_width;
    Style leaf;
    Size<float> expected;
  } cases[] = {
      // 35 px words, 4 px spaces: two words (74 px) fit in 80, three (113) in 150.
      {"max-width",
       200,
       [] {
         Style s;
         s.max_size.width = Dimension::points(80);
         return s;
       }(),
       {80, 5 * 16}},
      {"min-width",
       100,
       [] {
         Style s;
         s.min_size.width = Dimension::points(150);
         return s;
       }(),
       {150, 4 * 16}},
      {"max-width in percent",
       200,
       [] {
         Style s;
         s.max_size.width = Dimension::percent(0.4f);
         return s;
       }(),
       {80, 5 * 16}},
  };
  for (const Case& c : cases) {
    TestTree t;
    NodeId text = t.add_leaf(c.leaf, words(std::vector<int>(10, 5)));
    Style column;
    column.size.width = Dimension::points(c.column_width);
    column.flex_direction = FlexDirection::Column;
    column.align_items = {Align::Start, OverflowPosition::None};
    NodeId r = t.add(column, {text});
    t.compute(r, {AvailableSpace::definite(400), AvailableSpace::max_content()});
    EXPECT_EQ(t.layout(text).size, c.expected) << c.what;
    EXPECT_EQ(t.layout(r).size.height, c.expected.height) << c.what;
  }
}

// A static box hands its absolutely placed children to the nearest positioned ancestor; when
// the static box itself comes from the cache, the ancestor still places them where it now is.
TEST(Cache, AbsoluteBoxesOfACachedStaticSubtreeFollowItWhenItMoves) {
  TestTree t;
  NodeId above = t.add_leaf(points(50, 20), {});
  Style abs = points(0, 10);
  abs.size.width = Dimension::percent(0.5f);
  abs.position = Position::Absolute;
  abs.inset.top = LengthPercentageAuto::points(0);
  abs.inset.left = LengthPercentageAuto::points(0);
  NodeId a = t.add(abs);
  NodeId stat = t.add(points(100, 100), {a});
  Style root = points(200, 200);
  root.flex_direction = FlexDirection::Column;
  root.position = Position::Relative;
  NodeId r = t.add(root, {above, stat});
  t.compute(r, {AvailableSpace::definite(200), AvailableSpace::definite(200)});
  EXPECT_EQ(t.layout(a).size, (Size<float>{100, 10}));
  EXPECT_EQ(t.layout(a).location, (Point<float>{0, -20}));

  t.node(above).style.size.height = Dimension::points(50);
  t.mark_dirty(above);
  t.computations = 0;
  t.compute(r, {AvailableSpace::definite(200), AvailableSpace::definite(200)});
  // The changed leaf (measured, then laid out) and the root; the static box is a cache hit.
  EXPECT_EQ(t.computations, 3u);
  EXPECT_EQ(t.layout(stat).location, (Point<float>{0, 50}));
  EXPECT_EQ(t.layout(a).location, (Point<float>{0, -50}));
  EXPECT_EQ(t.layout(a).size, (Size<float>{100, 10}));
}

TEST(Cache, RelayoutAfterOneLeafChangedEqualsAColdLayoutOfTheChangedTree) {
  bench::TextTree warm = bench::build_text_tree();
  bench::lay_out(warm);
  for (size_t leaf : {size_t(0), size_t(4321), warm.leaves.size() - 1}) {
    warm.tree.computations = 0;
    warm.set_leaf_text(leaf, 3);
    bench::lay_out(warm);
    EXPECT_LT(warm.tree.computations, 200u) << "only the changed path is laid out again";

    bench::TextTree cold = bench::build_text_tree();
    for (size_t i = 0; i < cold.leaves.size(); ++i)
      cold.set_leaf_text(i, warm.variant[i]);
    cold.tree.caching = false;
    bench::lay_out(cold);
    for (NodeId id = 0; id < cold.tree.size(); ++id)
      ASSERT_EQ(warm.tree.layout(id), cold.tree.layout(id)) << "node " << id;
  }
}

TEST(Hidden, DisplayNoneZeroesTheSubtreeAndClearsItsCaches) {
  TestTree t;
  NodeId inner = t.add_leaf(points(10, 10), {});
  Style none = points(50, 50);
  NodeId box = t.add(none, {inner});
  NodeId r = t.add(points(100, 100), {box});
  t.compute(r, {AvailableSpace::definite(100), AvailableSpace::definite(100)});
  EXPECT_EQ(t.layout(inner).size, (Size<float>{10, 10}));
  t.node(box).style.display = Display::None;
  t.mark_dirty(box);
  t.compute(r, {AvailableSpace::definite(100), AvailableSpace::definite(100)});
  EXPECT_EQ(t.layout(box), Layout{});
  EXPECT_EQ(t.layout(inner), Layout{});
  EXPECT_TRUE(t.node(inner).cache.empty());
}

// A min-width above the max-width fixes the width (CSS 2 10.4: the max is floored by the min),
// so the text wraps at 150 px under every probe: 35 px words with 4 px spaces, three to a
// line (113 <= 150 < 152), ten words in four lines of 16 px.
TEST(LeafMeasure, MinWidthAboveMaxWidthFixesTheWidthTheTextWrapsAt) {
  for (AvailableSpace avail : {AvailableSpace::max_content(), AvailableSpace::min_content(),
                               AvailableSpace::definite(400)}) {
    TestTree t;
    Style s;
    s.min_size.width = Dimension::points(150);
    s.max_size.width = Dimension::points(80);
    NodeId text = t.add_leaf(s, words(std::vector<int>(10, 5)));
    t.compute(text, {avail, AvailableSpace::max_content()});
    EXPECT_EQ(t.layout(text).size, (Size<float>{150, 4 * 16})) << int(avail.kind);
  }
}

// Min and max sizes given as min-content or max-content are the text's own widths in every
// formatting context (CSS Sizing 3: max-content is the unwrapped line, 35 + 4 + 49 + 4 + 21 =
// 113 px; min-content the widest word, 49 px), and in the block axis the height of the text
// at the box's width (16 px a line).
// Flex items of one style but different content: told the styles are alike, the engine lays
// them out exactly as when it reads each style, whether a child's content or its style alone
// decides its limits.
TEST(SiblingStyles, AlikeChildrenAreLaidOutAsWhenEveryStyleIsRead) {
  const auto style_of = [](auto set) {
    Style s;
    set(s);
    return s;
  };
  const struct {
    const char* what;
    FlexDirection direction;
    Style child;
  } cases[] = {
      {"column of auto items", FlexDirection::Column, Style{}},
      {"row of growing items", FlexDirection::Row, style_of([](Style& s) { s.flex_grow = 1; })},
      {"column, min-width min-content", FlexDirection::Column,
       style_of([](Style& s) { s.min_size.width = Dimension::min_content(); })},
      {"row, max-width max-content", FlexDirection::Row, style_of([](Style& s) {
         s.size.width = Dimension::points(400);
         s.max_size.width = Dimension::max_content();
       })},
      {"column of centred items, min-width max-content", FlexDirection::Column,
       style_of([](Style& s) {
         s.min_size.width = Dimension::max_content();
         s.align_self = Alignment{Align::Center, OverflowPosition::None};
       })},
  };
  const std::vector<std::vector<int>> texts = {{3, 9, 4}, {12}, {2, 2, 2, 2, 2}, {7, 30}};
  for (const auto& c : cases) {
    std::vector<Layout> seen[2];
    for (const bool tells : {false, true}) {
      TestTree t;
      t.tells_same_styles = tells;
      std::vector<NodeId> children;
      for (const std::vector<int>& words_of : texts)
        children.push_back(t.add_leaf(c.child, words(words_of)));
      Style parent = points(150, 300);
      parent.flex_direction = c.direction;
      const NodeId root = t.add(parent, children);
      t.compute(root, {AvailableSpace::definite(150), AvailableSpace::definite(300)});
      for (const NodeId child : children)
        seen[tells].push_back(t.layout(child));
    }
    EXPECT_EQ(seen[true], seen[false]) << c.what;
  }
}

TEST(LeafMeasure, ContentKeywordsAsMinAndMaxSizesAreTheTextsWidthsEverywhere) {
  auto text_style = [](auto set) {
    Style s;
    set(s);
    return s;
  };
  struct Case {
    const char* what;
    Display parent;  // the text's parent, 300 px wide, or None: the text is the root
    Style text;
    Size<float> expected;
    TrackBreadth column = TrackBreadth::fr(1);  // a grid parent's one column
  } cases[] = {
      {"block child, width 50, min-width max-content",
       Display::Block,
       text_style([](Style& s) {
         s.size.width = Dimension::points(50);
         s.min_size.width = Dimension::max_content();
       }),
       {113, 16}},
      {"block child filling 300, max-width min-content",
       Display::Block,
       text_style([](Style& s) { s.max_size.width = Dimension::min_content(); }),
       {49, 3 * 16}},
      {"block child 50 wide, height 100, max-height max-content",
       Display::Block,
       text_style([](Style& s) {
         s.size = {Dimension::points(50), Dimension::points(100)};
         s.max_size.height = Dimension::max_content();
       }),
       {50, 3 * 16}},
      {"grid item in a 40 px column, min-width max-content",
       Display::Grid,
       text_style([](Style& s) {
         s.min_size.width = Dimension::max_content();
         s.justify_self = Alignment{Align::Start, OverflowPosition::None};
       }),
       {113, 16},
       TrackBreadth::points(40)},
      {"grid item stretched in a 300 px column, max-width min-content",
       Display::Grid,
       text_style([](Style& s) { s.max_size.width = Dimension::min_content(); }),
       {49, 3 * 16}},
      {"absolute box with 50 px between its insets, min-width max-content",
       Display::Flex,
       text_style([](Style& s) {
         s.position = Position::Absolute;
         s.inset.left = LengthPercentageAuto::points(0);
         s.inset.right = LengthPercentageAuto::points(250);
         s.min_size.width = Dimension::max_content();
       }),
       {113, 16}},
      {"root, width 50, min-width max-content",
       Display::None,
       text_style([](Style& s) {
         s.size.width = Dimension::points(50);
         s.min_size.width = Dimension::max_content();
       }),
       {113, 16}},
  };
  for (const Case& c : cases) {
    TestTree t;
    NodeId text = t.add_leaf(c.text, words({5, 7, 3}));
    NodeId root = text;
    if (c.parent != Display::None) {
      Style parent;
      parent.display = c.parent;
      parent.size.width = Dimension::points(300);
      parent.position = Position::Relative;
      parent.align_items = {Align::Start, OverflowPosition::None};
      if (c.parent == Display::Grid)
        parent.grid_mut().template_columns = {
            {TrackEntry::Repeat::None, 1, {TrackSize::of(c.column)}, {}, {}}};
      root = t.add(parent, {text});
    }
    t.compute(root, {AvailableSpace::definite(800), AvailableSpace::max_content()});
    EXPECT_EQ(t.layout(text).size, c.expected) << c.what;
  }
}

TEST(Root, IntrinsicProbesGiveTheContentSize) {
  struct Case {
    AvailableSpace width;
    float expected_width;
  } cases[] = {{AvailableSpace::max_content(), 49 * 3 + 4 * 2},
               {AvailableSpace::min_content(), 49},
               {AvailableSpace::definite(120), 120}};
  for (auto [avail, expected] : cases) {
    TestTree t;
    NodeId text = t.add_leaf(Style{}, words({7, 7, 7}));
    Style root;
    root.flex_direction = FlexDirection::Column;
    root.display = Display::Block;
    NodeId r = t.add(root, {text});
    t.compute(r, {avail, AvailableSpace::max_content()});
    EXPECT_NEAR(t.layout(r).size.width, expected, 1e-3) << int(avail.kind);
  }
}

TEST(Overflow, ScrollReservesTheScrollBarWidthInsideTheBox) {
  TestTree t;
  NodeId child = t.add(Style{});
  Style box = points(100, 80);
  box.flex_direction = FlexDirection::Column;
  box.overflow_y = Overflow::Scroll;
  box.overflow_x = Overflow::Scroll;
  box.scrollbar_width = 10;
  box.padding.right = LengthPercentage::points(5);
  NodeId r = t.add(box, {child});
  t.compute(r, {AvailableSpace::definite(100), AvailableSpace::definite(80)});
  EXPECT_EQ(t.layout(r).content_inset, (Rect<float>{0, 15, 0, 10}));
  EXPECT_EQ(t.layout(child).size.width, 85);
}

// Other code writes these numbers into compact styles; they must keep their meaning.
TEST(AlignmentNumbering, KeywordsZeroThreeSevenAndNineAreNormalStartCenterStretch) {
  EXPECT_EQ(uint8_t(Align::Normal), 0);
  EXPECT_EQ(uint8_t(Align::Start), 3);
  EXPECT_EQ(uint8_t(Align::Center), 7);
  EXPECT_EQ(uint8_t(Align::Stretch), 9);
  auto place = [](Align items) {
    TestTree t;
    Style child;
    child.size.width = Dimension::points(20);
    NodeId c = t.add_leaf(child, [](const OptSize&, const Size<AvailableSpace>&) {
      return Size<float>{20, 10};
    });
    Style row = points(100, 50);
    row.align_items = {items, OverflowPosition::None};
    NodeId r = t.add(row, {c});
    t.compute(r, {AvailableSpace::definite(100), AvailableSpace::definite(50)});
    return std::pair{t.layout(c).location.y, t.layout(c).size.height};
  };
  EXPECT_EQ(place(Align(0)), (std::pair{0.0f, 50.0f}));  // normal stretches flex items
  EXPECT_EQ(place(Align(3)), (std::pair{0.0f, 10.0f}));
  EXPECT_EQ(place(Align(7)), (std::pair{20.0f, 10.0f}));
  EXPECT_EQ(place(Align(9)), (std::pair{0.0f, 50.0f}));
}

TEST(Grid, WritesItsTrackSizesIntoTheHostsDetailRecord) {
  class DetailTree : public LayoutTree {
   public:
    TestTree inner;
    std::unique_ptr<GridDetail> detail;
    NodeId grid = 0;
    uint32_t child_count(NodeId n) const override { return inner.child_count(n); }
    NodeId child(NodeId n, uint32_t i) const override { return inner.child(n, i); }
    Style style(NodeId n) const override { return inner.style(n); }
    void set_layout(NodeId n, const Layout& l) override { inner.set_layout(n, l); }
    LayoutOutput compute_child_layout(NodeId n, const LayoutInput& in) override {
      return dispatch_child_layout(*this, n, in, nullptr);
    }
    std::optional<LayoutOutput> cache_get(NodeId, const LayoutInput&) override {
      return std::nullopt;
    }
    void cache_store(NodeId, const LayoutInput&, const LayoutOutput&) override {}
    void cache_clear(NodeId) override {}
    std::unique_ptr<GridDetail>* grid_detail(NodeId n) override {
      return n == grid ? &detail : nullptr;
    }
  } t;
  Style g = points(300, 100);
  g.display = Display::Grid;
  g.grid_mut().template_columns = {
      TrackEntry{TrackEntry::Repeat::None, 1, {TrackSize::of(TrackBreadth::points(100))}, {{}}, {}},
      TrackEntry{TrackEntry::Repeat::None, 1, {TrackSize::of(TrackBreadth::fr(1))}, {{}}, {}}};
  g.gap.width = LengthPercentage::points(10);
  NodeId a = t.inner.add(Style{});
  NodeId b = t.inner.add(Style{});
  t.grid = t.inner.add(g, {a, b});
  compute_root_layout(t, t.grid, {AvailableSpace::definite(300), AvailableSpace::definite(100)});
  ASSERT_TRUE(t.detail);
  EXPECT_EQ(t.detail->column_sizes, (std::vector<float>{100, 190}));
  EXPECT_EQ(t.detail->row_sizes, (std::vector<float>{100}));
  EXPECT_EQ(t.inner.layout(b).location.x, 110);
}

// An auto-fill grid whose columns are `track` wide in a box `width` wide; returns the x of an
// item placed at the start of the last column.
float last_auto_fill_column_x(float width, float track) {
  TestTree t;
  Style item;
  item.grid_mut().column = {GridLine::line(-2), GridLine::auto_()};
  NodeId a = t.add(item);
  Style grid;
  grid.display = Display::Grid;
  grid.size.width = Dimension::points(width);
  TrackEntry e;
  e.repeat = TrackEntry::Repeat::AutoFill;
  e.tracks = {TrackSize::of(TrackBreadth::points(track))};
  grid.grid_mut().template_columns = {e};
  NodeId r = t.add(grid, {a});
  t.compute(r, {AvailableSpace::definite(800), AvailableSpace::max_content()});
  return t.layout(a).location.x;
}

TEST(Grid, AutoFillRepetitionsStayBoundedForTinyTracksAndHugeOrNaNRoom) {
  // Tracks count as at least 1px when repetitions are counted: 0px tracks in 100px give 100.
  EXPECT_EQ(last_auto_fill_column_x(100, 0), 0);
  EXPECT_FLOAT_EQ(last_auto_fill_column_x(100, 0.5f), 49.5f);
  // A huge room stops at the grid's 10,000 tracks instead of exhausting memory.
  EXPECT_FLOAT_EQ(last_auto_fill_column_x(1e30f, 1), 9999);
  // Room that is not a number repeats once.
  EXPECT_EQ(last_auto_fill_column_x(std::nanf(""), 10), 0);
}

// Lines and spans beyond 10,000 are clamped to it; placing items that cover 10^8 cells each
// is as quick as placing small ones.
TEST(Grid, HugeLineNumbersAndSpansAreClampedToTenThousand) {
  auto place = [](GridPlacement row, GridPlacement column) {
    return [=](Style& s) {
      s.grid_mut().row = row;
      s.grid_mut().column = column;
    };
  };
  GridPlacement huge{GridLine::span(32767), GridLine::auto_()};
  GridPlacement auto_{};
  struct Case {
    const char* what;
    std::vector<std::function<void(Style&)>> items;
    std::vector<Layout> expected;  // location and size of each item
  } cases[] = {
      {"two auto-placed items spanning 32767 rows and columns",
       {place(huge, huge), place(huge, huge)},
       {{{}, {0, 0}, {10000, 10000}}, {{}, {0, 10000}, {10000, 10000}}}},
      {"an item between lines 1 and 32767",
       {place(auto_, {GridLine::line(1), GridLine::line(32767)})},
       {{{}, {0, 0}, {9999, 1}}}},
      {"an item from line 32767 spanning 32767",
       {place(auto_, {GridLine::line(32767), GridLine::span(32767)})},
       {{{}, {9999, 0}, {10000, 1}}}},
      {"an item from line -32767 to line 2",
       {place({GridLine::line(-32767), GridLine::line(2)}, auto_)},
       {{{}, {0, 0}, {1, 10000}}}},
  };
  for (const Case& c : cases) {
    TestTree t;
    std::vector<NodeId> items;
    for (auto& f : c.items) {
      Style s;
      f(s);
      items.push_back(t.add(s));
    }
    Style grid;
    grid.display = Display::Grid;
    grid.grid_mut().auto_rows = {TrackSize::of(TrackBreadth::points(1))};
    grid.grid_mut().auto_columns = {TrackSize::of(TrackBreadth::points(1))};
    grid.justify_content = {Align::Start, OverflowPosition::None};
    NodeId r = t.add(grid, items);
    t.compute(r, {AvailableSpace::definite(800), AvailableSpace::max_content()});
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(t.layout(items[i]).location, c.expected[i].location) << c.what << " item " << i;
      EXPECT_EQ(t.layout(items[i]).size, c.expected[i].size) << c.what << " item " << i;
    }
  }
}

TEST(Grid, TemplateAreaWhoseStartLiesAfterItsEndWidensTheGridToBothLines) {
  TestTree t;
  Style item;
  item.grid_mut().column = {GridLine::named("a-start"), GridLine::auto_()};
  NodeId a = t.add(item);
  Style grid;
  grid.display = Display::Grid;
  grid.size.width = Dimension::points(100);
  grid.grid_mut().auto_columns = {TrackSize::of(TrackBreadth::points(10))};
  grid.grid_mut().template_areas = {GridArea{"a", 1, 2, 5, 2}};
  NodeId r = t.add(grid, {a});
  t.compute(r, {AvailableSpace::definite(800), AvailableSpace::max_content()});
  EXPECT_EQ(t.layout(a).location.x, 40);
}

// Lengths, factors and room that are NaN, infinite or negative where CSS allows no negative
// value: every algorithm still writes finite boxes of non-negative size.
TEST(BadInput, NonFiniteAndNegativeValuesGiveFiniteNonNegativeBoxes) {
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  for (float v : {nan, inf, -inf, -5.0f, 1e30f}) {
    for (Display d : {Display::Flex, Display::Block, Display::Grid}) {
      TestTree t;
      Style a;
      a.size = {Dimension::points(v), Dimension::points(v)};
      a.margin.left = LengthPercentageAuto::points(v);
      a.padding.left = LengthPercentage::points(v);
      a.border.top = LengthPercentage::points(v);
      a.flex_grow = v;
      a.flex_shrink = v;
      a.aspect_ratio = v;
      a.overflow_y = Overflow::Scroll;
      a.scrollbar_width = v;
      Style b;
      b.flex_basis = Dimension::points(v);
      b.min_size.width = Dimension::points(v);
      b.max_size.height = Dimension::percent(v);
      b.position = Position::Relative;
      b.inset.left = LengthPercentageAuto::points(v);
      NodeId la = t.add(a);
      NodeId lb = t.add_leaf(b, [v](const OptSize&, const Size<AvailableSpace>&) {
        return Size<float>{v, v};
      });
      Style root;
      root.display = d;
      root.flex_wrap = FlexWrap::Wrap;
      root.gap = {LengthPercentage::points(v), LengthPercentage::points(v)};
      root.padding.right = LengthPercentage::percent(v);
      NodeId r = t.add(root, {la, lb});
      for (float room : {v, 300.0f}) {
        t.compute(r, {AvailableSpace::definite(room), AvailableSpace::definite(room)});
        for (NodeId n : {la, lb, r}) {
          const Layout& l = t.layout(n);
          for (float f :
               {l.location.x, l.location.y, l.size.width, l.size.height, l.content_inset.left,
                l.content_inset.right, l.content_inset.top, l.content_inset.bottom})
            EXPECT_TRUE(std::isfinite(f)) << "value " << v << " display " << int(d);
          EXPECT_GE(l.size.width, 0) << "value " << v << " display " << int(d);
          EXPECT_GE(l.size.height, 0) << "value " << v << " display " << int(d);
        }
      }
    }
  }
}

// A ratio whose inverse overflows (a subnormal one) is no ratio; a height the ratio gives
// saturates at the largest layout length.
TEST(BadInput, AspectRatiosWithoutAFiniteInverseCountAsNone) {
  constexpr float kMaxLength = 33554428.0f;
  struct Case {
    float ratio;
    float height;
  } cases[] = {{1.4e-45f, 0}, {1e-40f, 0}, {1e-38f, kMaxLength}, {2, 0.25f}};
  for (auto [ratio, height] : cases) {
    for (Display d : {Display::Flex, Display::Block, Display::Grid}) {
      for (Position p : {Position::Relative, Position::Absolute}) {
        TestTree t;
        Style box;
        box.size.width = Dimension::points(0.5f);
        box.aspect_ratio = ratio;
        box.position = p;
        box.align_self = Alignment{Align::Start, OverflowPosition::None};
        NodeId b = t.add(box);
        Style root = points(100, 100);
        root.display = d;
        root.position = Position::Relative;
        root.align_items = {Align::Start, OverflowPosition::None};
        NodeId r = t.add(root, {b});
        t.compute(r, {AvailableSpace::definite(100), AvailableSpace::definite(100)});
        EXPECT_EQ(t.layout(b).size, (Size<float>{0.5f, height}))
            << "ratio " << ratio << " display " << int(d) << " position " << int(p);
      }
    }
  }
}

TEST(BadInput, NonFiniteAndNegativeGridTrackBreadthsGiveFiniteNonNegativeBoxes) {
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  for (float v : {nan, inf, -inf, -5.0f, 1e30f}) {
    TrackSize cases[] = {
        TrackSize::of(TrackBreadth::points(v)), TrackSize::of(TrackBreadth::percent(v)),
        TrackSize::of(TrackBreadth::fr(v)), TrackSize::fit(LengthPercentage::points(v))};
    for (const TrackSize& ts : cases) {
      TestTree t;
      NodeId a = t.add(Style{});
      NodeId b = t.add(Style{});
      Style g;
      g.display = Display::Grid;
      TrackEntry e;
      e.tracks = {ts, TrackSize::of(TrackBreadth::fr(1))};
      g.grid_mut().template_columns = {e};
      g.grid_mut().template_rows = {e};
      NodeId r = t.add(g, {a, b});
      t.compute(r, {AvailableSpace::definite(300), AvailableSpace::max_content()});
      for (NodeId n : {a, b, r}) {
        const Layout& l = t.layout(n);
        for (float f : {l.location.x, l.location.y, l.size.width, l.size.height})
          EXPECT_TRUE(std::isfinite(f)) << "value " << v << " node " << n;
        EXPECT_GE(l.size.width, 0) << "value " << v << " node " << n;
        EXPECT_GE(l.size.height, 0) << "value " << v << " node " << n;
      }
    }
  }
}

}  // namespace
}  // namespace quon::layout::testing
