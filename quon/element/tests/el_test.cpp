// The element record: one-expression views, the tree builders, clones that share cold parts
// until one side changes them, and the role rule.
#include "quon/element/el.h"

#include <gtest/gtest.h>

#include <ranges>

#include "base/testing/allocation_count.h"
#include "quon/element/focus.h"
#include "quon/element/handlers.h"
#include "quon/element/memo.h"
#include "quon/element/shape.h"
#include "quon/element/text_spec.h"
#include "quon/element/visual.h"
#include "quon/text/icon.h"

namespace quon {
namespace {

const text::Icon kCheck{"check", "<path d=\"M4 12l5 5L20 6\" stroke=\"currentColor\"/>"};
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};

El flagged() {
  El e;
  e.subtree_flags = 1;
  return e;
}

Shape two_lines() {
  return Shape().line({0, 0}, {10, 0}, false, kRed, 1).line({0, 5}, {10, 5}, false, kRed, 1);
}

TEST(El, DefaultIsAPlainRelativeFlexGroup) {
  El e;
  EXPECT_FALSE(e.key_);
  EXPECT_EQ(e.role, "group");
  EXPECT_TRUE(e.children_.empty());
  EXPECT_EQ(e.style, layout::CompactStyle());
  EXPECT_EQ(e.opacity, 1.0f);
  EXPECT_EQ(e.fill, Color{});
  EXPECT_FALSE(e.visual || e.focus || e.handlers || e.text || e.row_source);
  EXPECT_FALSE(e.transition_ || e.input || e.growth_ || e.trace_label_);
}

TEST(El, ViewWrittenAsOneExpressionBuildsTheExpectedRecord) {
  El e = el::row()
             .key("toolbar")
             .gap(8)
             .px(12)
             .h(32)
             .bg(kBlue)
             .rounded(6)
             .child(el::icon(kCheck, 14).color(kRed))
             .child(el::spacer())
             .child(El().key("title").w_full().label("Title"))
             .children(std::optional<El>(El().key("tail")));
  EXPECT_EQ(e.key_, "toolbar");
  EXPECT_EQ(e.style.gap_width, 0x4100);  // 8.0f's upper half
  EXPECT_EQ(e.style.pad_left, 12.0f);
  EXPECT_EQ(e.style.pad_right, 12.0f);
  EXPECT_EQ(e.style.height, 32.0f);
  EXPECT_EQ(e.fill, kBlue);
  EXPECT_EQ(e.radii, (motion::Corners{6, 6, 6, 6}));
  ASSERT_EQ(e.children_.size(), 4u);
  EXPECT_EQ(e.children_[0].role, "icon");
  EXPECT_EQ(e.children_[0].visual->icon->icon_color, kRed);
  EXPECT_EQ(e.children_[1].style.engine_style().flex_grow, 1.0f);
  EXPECT_EQ(e.children_[2].key_, "title");
  EXPECT_EQ(e.children_[2].label_, "Title");
  EXPECT_EQ(e.children_[3].key_, "tail");
  EXPECT_FALSE(e.style.has_cold());
}

TEST(El, KeyAndLabelKeepAnEmptyTextButTooltipDropsIt) {
  El e = El().key("").label("").tooltip("tip");
  e.tooltip_flag = true;
  e = std::move(e).tooltip("");
  ASSERT_TRUE(e.key_);
  EXPECT_EQ(*e.key_, "");
  ASSERT_TRUE(e.label_);
  EXPECT_EQ(*e.label_, "");
  EXPECT_FALSE(e.tooltip_);
  EXPECT_FALSE(e.tooltip_flag);
  e.tooltip_flag = true;
  e = std::move(e).tooltip("again");
  EXPECT_EQ(e.tooltip_, "again");
  EXPECT_FALSE(e.tooltip_flag);
}

TEST(El, ChildrenAcceptVectorsRangesIteratorsAndOptionals) {
  std::vector<El> rows;
  for (int i = 0; i < 3; ++i)
    rows.push_back(El().key(std::to_string(i)));
  El e = El().children(std::move(rows))
             .children(std::views::iota(3, 5) |
                       std::views::transform([](int i) { return El().key(std::to_string(i)); }))
             .children(std::optional<El>())
             .children(std::optional<El>(El().key("5")));
  std::vector<El> more;
  more.push_back(El().key("6"));
  e = std::move(e).children(std::make_move_iterator(more.begin()),
                            std::make_move_iterator(more.end()));
  ASSERT_EQ(e.children_.size(), 7u);
  for (size_t i = 0; i < 7; ++i)
    EXPECT_EQ(e.children_[i].key_, std::to_string(i));
}

// A container given by name is refused: its elements would be moved out behind the caller's back.
template <class Rows>
concept TakesChildren = requires(El e, Rows&& rows) {
  std::move(e).children(std::forward<Rows>(rows));
};
static_assert(!TakesChildren<std::vector<El>&>);
static_assert(TakesChildren<std::vector<El>>);
static_assert(!TakesChildren<const std::vector<El>&>);

TEST(El, AppendingChildrenReleasesTheBuiltMemoEvenWhenNothingIsAppended) {
  auto with_built = [] {
    El e;
    e.memo_built = Rc<memo::Built>::make();
    return e;
  };
  EXPECT_FALSE(with_built().children(std::optional<El>()).memo_built);
  EXPECT_FALSE(with_built().children(std::vector<El>{}).memo_built);
  EXPECT_FALSE(with_built().child(El()).memo_built);
}

TEST(El, SubtreeFlagPropagatesFromAnyChild) {
  struct Case {
    const char* name;
    El (*build)();
    uint8_t flags;
  };
  const Case cases[] = {
      {"plain children leave the flags", [] { return El().child(El()).child(El()); }, 0},
      {"child ORs its whole byte",
       [] {
         El c;
         c.subtree_flags = 0x5;
         return El().child(std::move(c));
       },
       0x5},
      {"children set bit 0 only",
       [] {
         El c;
         c.subtree_flags = 0x5;
         std::vector<El> v;
         v.push_back(std::move(c));
         return El().children(std::move(v));
       },
       0x1},
      {"children without bit 0 change nothing",
       [] {
         El c;
         c.subtree_flags = 0x4;
         std::vector<El> v;
         v.push_back(std::move(c));
         return El().children(std::move(v));
       },
       0x0},
      {"flagged optional", [] { return El().children(std::optional<El>(flagged())); }, 0x1},
      {"flag survives in a grandparent", [] { return El().child(El().child(flagged())); }, 0x1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.build().subtree_flags, c.flags) << c.name;
}

TEST(El, RoleRuleTurnsOnlyGroupIntoButton) {
  struct Case {
    std::string_view before, after;
  };
  const Case cases[] = {{role::kGroup, role::kButton},
                        {role::kText, role::kText},
                        {role::kIcon, role::kIcon},
                        {role::kImage, role::kImage},
                        {role::kTextbox, role::kTextbox},
                        {"groups", "groups"},
                        {"grou", "grou"}};
  for (const Case& c : cases) {
    El e;
    e.role = c.before;
    e.apply_role_rule();
    EXPECT_EQ(e.role, c.after) << c.before;
  }
  El icon = el::icon(kCheck, 10);
  icon.apply_role_rule();
  EXPECT_EQ(icon.role, "icon");
}

TEST(El, PlaceholderNeedsAnInputPart) {
  El plain = El().placeholder("Search", kRed);
  EXPECT_FALSE(plain.input);
  El input;
  input.input = std::make_unique<InputSpec>();
  input = std::move(input).placeholder("Search", kRed);
  EXPECT_EQ(input.input->placeholder, "Search");
  EXPECT_EQ(input.input->placeholder_color, kRed);
}

TEST(El, CloneSharesColdPartsAndCopiesEverythingElse) {
  motion::Transition t;
  t.enter.opacity = 0.5f;
  El a = El().key("a")
             .mt(4)  // a rare layout part
             .shadow(kRed, 4, 6)
             .focusable(true)
             .cursor(cursor::Kind::Pointer)
             .transition(t)
             .growth(GrowthSpec{0.3f, 0, 40, 4, 100, 1})
             .trace_label("panel")
             .child(El().key("kid").shadow(kBlue, 1, 1));
  a.text = Rc<TextSpec>::make();
  a.input = std::make_unique<InputSpec>();
  El b = a.clone();

  EXPECT_TRUE(a.visual.same(b.visual));
  EXPECT_TRUE(a.focus.same(b.focus));
  EXPECT_TRUE(a.handlers.same(b.handlers));
  EXPECT_TRUE(a.text.same(b.text));
  EXPECT_TRUE(a.trace_label_.same(b.trace_label_));
  EXPECT_EQ(a.visual.strong_count(), 2u);
  // Owned records are new records with the same contents.
  EXPECT_NE(a.transition_.get(), b.transition_.get());
  EXPECT_EQ(*a.transition_, *b.transition_);
  EXPECT_NE(a.input.get(), b.input.get());
  EXPECT_NE(a.growth_.get(), b.growth_.get());
  EXPECT_EQ(*a.growth_, *b.growth_);
  ASSERT_TRUE(b.style.has_cold());
  EXPECT_NE(a.style.cold.get(), b.style.cold.get());
  EXPECT_EQ(a.style, b.style);
  // Children are cloned, and their own cold parts are shared in turn.
  ASSERT_EQ(b.children_.size(), 1u);
  EXPECT_EQ(b.children_[0].key_, "kid");
  EXPECT_TRUE(a.children_[0].visual.same(b.children_[0].visual));
}

TEST(El, ChangingOneCloneNeverChangesTheOther) {
  const El base = El().shadow(kRed, 4, 6).focusable(true).cursor(cursor::Kind::Text);
  struct Case {
    const char* name;
    El (*change)(El);
    bool (*unchanged)(const El& original);
  };
  const Case cases[] = {
      {"visual", [](El e) { return std::move(e).shadow(kBlue, 1, 1); },
       [](const El& o) { return o.visual->shadows.size() == 1; }},
      {"border clears only the copy's second colour",
       [](El e) { return std::move(e).border(kBlue, 2); },
       [](const El& o) { return o.border_width == 0 && o.visual->border_color_alt.has_value(); }},
      {"focus", [](El e) { return std::move(e).no_focus_ring(); },
       [](const El& o) { return !o.focus->no_focus_ring && o.focus->focusable; }},
      {"handlers", [](El e) { return std::move(e).cursor(cursor::Kind::Crosshair); },
       [](const El& o) { return o.handlers->cursor == cursor::Cursor(cursor::Kind::Text); }},
  };
  for (const Case& c : cases) {
    El original = base.clone();
    original.visual.make_mut().border_color_alt = kRed;  // unique to this original now
    El copy = original.clone();
    El changed = c.change(std::move(copy));
    EXPECT_TRUE(c.unchanged(original)) << c.name;
    EXPECT_EQ(original.visual.strong_count(), changed.visual.same(original.visual) ? 2u : 1u)
        << c.name;
  }
}

TEST(El, ShadowOnASharedVisualPartCopiesItButKeepsSharingTheShape) {
  El a = El().shape(two_lines()).shadow(kRed, 1, 1);
  El b = a.clone();
  const Rc<Shape> shape = a.visual->shape;  // one more holder for the check
  EXPECT_EQ(shape.strong_count(), 2u);
  b = std::move(b).shadow(kBlue, 4, 6);
  EXPECT_FALSE(a.visual.same(b.visual));
  EXPECT_EQ(a.visual->shadows, (std::vector<Shadow>{{0, 1, 1, 0, kRed, false}}));
  EXPECT_EQ(b.visual->shadows,
            (std::vector<Shadow>{{0, 1, 1, 0, kRed, false}, {0, 4, 6, 0, kBlue, false}}));
  EXPECT_EQ(b.visual->shadows.capacity(), 2u);
  EXPECT_TRUE(a.visual->shape.same(b.visual->shape));
  EXPECT_EQ(shape.strong_count(), 3u);
}

TEST(El, PlainElementAllocatesNothingBeyondItsStringsAndChildren) {
  const size_t before = base::testing::allocation_count();
  El e = El().w(10).h(20).padding(4).gap(8).grow(1).pin(std::nullopt, std::nullopt, std::nullopt,
                                                        std::nullopt);
  e = std::move(e).bg(kRed).rounded(4).alpha(0.8f).mt(0).backdrop_blur(0).border_dash(4, 0);
  e = std::move(e).shape(Shape()).row().col().shrink().min_w(3).max_h(30).w_frac(0.5f);
  EXPECT_EQ(base::testing::allocation_count(), before);
  e = std::move(e).key("a-long-key-that-does-not-fit-inline").child(El());
  EXPECT_EQ(base::testing::allocation_count(), before + 2);
}

TEST(El, IconIsASquareInWhiteUntilColoured) {
  El e = el::icon(kCheck, 14);
  EXPECT_EQ(e.role, "icon");
  EXPECT_EQ(e.style.width, 14.0f);
  EXPECT_EQ(e.style.height, 14.0f);
  EXPECT_EQ(e.style.kinds & 0xF, 0);  // both in points
  ASSERT_TRUE(e.visual && e.visual->icon);
  EXPECT_EQ(e.visual->icon->icon, &kCheck);
  EXPECT_EQ(e.visual->icon->icon_color, (Color{1, 1, 1, 1}));
  e = std::move(e).color(kRed);
  EXPECT_EQ(e.visual->icon->icon_color, kRed);
}

TEST(El, ColorReachesTheTextOrTheIconAndCreatesNoPart) {
  El plain = El().color(kRed);
  EXPECT_FALSE(plain.visual || plain.text);
  El text;
  text.text = Rc<TextSpec>::make();
  text = std::move(text).color(kRed);
  EXPECT_EQ(text.text->color, kRed);
  EXPECT_FALSE(text.visual);
}

TEST(El, CanvasOfAnEmptyShapeHasNoVisualPart) {
  El empty = el::canvas(Shape());
  EXPECT_EQ(empty.role, "image");
  EXPECT_FALSE(empty.visual);
  El drawn = el::canvas(two_lines());
  EXPECT_EQ(drawn.role, "image");
  ASSERT_TRUE(drawn.visual && drawn.visual->shape);
  EXPECT_EQ(drawn.visual->shape->pieces.size(), 2u);
  // An empty shape later clears the one that was set.
  drawn = std::move(drawn).shape(Shape());
  EXPECT_FALSE(drawn.visual->shape);
}

TEST(El, FocusBuildersFillOneFocusPart) {
  El e = El().focusable(true);
  ASSERT_TRUE(e.focus);
  EXPECT_TRUE(e.focus->focusable);
  EXPECT_FALSE(e.focus->ring || e.focus->highlight || e.focus->no_focus_ring);
  e.focus.make_mut().ring = FocusRing{kRed, 2, 1};
  e = std::move(e).no_focus_ring().focus_highlight(kBlue);
  EXPECT_FALSE(e.focus->ring);
  EXPECT_TRUE(e.focus->no_focus_ring);
  EXPECT_EQ(e.focus->highlight, kBlue);
  EXPECT_EQ(e.focus.strong_count(), 1u);
}

TEST(El, CursorCreatesAHandlerPartHoldingOnlyTheCursor) {
  El e = El().cursor(cursor::Kind::Pointer);
  ASSERT_TRUE(e.handlers);
  EXPECT_EQ(e.handlers->cursor, cursor::Cursor(cursor::Kind::Pointer));
  EXPECT_EQ(e.role, "group");
}

TEST(El, AnchorRecordsTheTargetAndMakesTheElementAbsolute) {
  El e = El().anchor("menu-button", 4, 2, 1);
  ASSERT_TRUE(e.anchor_spec);
  EXPECT_EQ(*e.anchor_spec, (AnchorSpec{.key = "menu-button", .gap = 4, .side = 2, .align = 1}));
  EXPECT_EQ(e.style.engine_style().position, layout::engine::Position::Absolute);
}

}  // namespace
}  // namespace quon
