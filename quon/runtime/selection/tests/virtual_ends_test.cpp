// Selection ends in rows of a virtual list: held when their rows leave the mounted window,
// elements again when they come back, signed across the rows between them, and dropped when a
// row between them changes or goes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quon/element/row_source.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime {
namespace virtual_ends_test {
namespace {

using selection::ResolvedEnd;
using Kind = ResolvedEnd::Kind;

constexpr std::string_view kList = "root/scroll/list";

struct Feed {
  uint64_t rows = 25;
  std::map<uint64_t, std::string> texts;  // by original row number
  bool without_7 = false;
  bool hide_scroll = false, disable_scroll = false;  // flags of the list's scroll viewport
};

// The original row number at a row index.
uint64_t number(const Feed& f, uint64_t i) {
  return f.without_7 && i >= 7 ? i + 1 : i;
}

El feed_view(const Feed& f, Cx&) {
  El scroll = el::col().key("scroll").h(80).w_full().scroll();
  scroll.hidden = f.hide_scroll;
  scroll.disabled = f.disable_scroll;
  return el::col()
      .key("root")
      .selectable_text()
      .child(el::text("before").key("before").h(10).selectable_text())
      .child(std::move(scroll).child(
          el::col()
              .key("list")
              .w_full()
              .growth(GrowthSpec{})
              .virtualize(40)
              .virtual_rows(RowSource::of(
                  [](const Feed& a) { return a.rows - (a.without_7 ? 1 : 0); },
                  [](const Feed& a, uint64_t i) { return "r" + std::to_string(number(a, i)); },
                  [](const Feed& a, uint64_t i) {
                    const uint64_t n = number(a, i);
                    const auto t = a.texts.find(n);
                    return el::row().h(40).child(
                        el::text(t != a.texts.end() ? t->second : "row " + std::to_string(n))
                            .key("t")
                            .h(16)
                            .selectable_text());
                  }))))
      .child(el::text("after").key("after").h(10).selectable_text());
}

struct Rig {
  explicit Rig(Feed feed = {}) : rt(std::move(feed), feed_view, true, 240, 300, 1) {
    commit();
    commit();
  }
  void commit() { rt.commit(Tx{}); }
  void scroll_to(double y) {
    scroll::own(rt).scrolls[rt.path_ids.path_ids.at("root/scroll")].offset_y = y;
    commit();
    commit();
  }
  const VirtualList& list() { return rt.commit_state.virtual_lists.at(std::string(kList)); }
  bool row_mounted(uint64_t i) { return i >= list().window_start && i < list().window_end; }
  std::string text_path(uint64_t n) {
    std::string path(kList);
    return path.append("/r").append(std::to_string(n)).append("/t");
  }
  Kind anchor_kind() { return selection::resolve_anchor(rt).kind; }
  Kind focus_kind() {
    const ResolvedEnd a = selection::resolve_anchor(rt);
    return a ? selection::resolve_focus(rt, a).kind : Kind::None;
  }
  // Anchor at offset 1 of row 2's text, focus at offset 2 of row 9's, row 9 held.
  void select_2_to_9() {
    ASSERT_TRUE(row_mounted(2));
    ASSERT_FALSE(row_mounted(9)) << list().window_start << ".." << list().window_end << " row "
                                 << list().prefix(1) << " viewport " << list().viewport;
    selection::hold_row(rt, kList, 9);
    const ResolvedEnd focus = selection::find_end(rt, text_path(9), std::nullopt);
    ASSERT_EQ(focus.kind, Kind::Held);
    const std::optional<uint32_t> anchor = selection::node_by_key_path(rt, text_path(2));
    ASSERT_TRUE(anchor);
    selection::select_span(rt, {.kind = Kind::Mounted, .node = *anchor}, focus);
    selection::own(rt).state.anchor_offset = 1;
    selection::own(rt).state.focus_offset = 2;
    selection::after_selection_change(rt);
  }
  bool holds_nothing() {
    for (const auto& [path, held] : rt.selection_stage.held_selections)
      if (!held.held_row_keys.empty() || !held.held_pieces.empty() || !held.copy_handlers.empty())
        return false;
    return true;
  }

  Runtime<Feed> rt;
};

TEST(VirtualEnds, EndsFollowTheirRowsOutOfTheWindowAndBack) {
  Rig rig;
  rig.select_2_to_9();
  auto& s = selection::own(rig.rt).state;
  ASSERT_TRUE(s.anchor_virtual);
  ASSERT_TRUE(s.focus_virtual);
  EXPECT_EQ(s.anchor_virtual->full_path(), rig.text_path(2));
  EXPECT_EQ(s.focus_virtual->row_index, 9u);
  EXPECT_EQ(rig.anchor_kind(), Kind::Mounted);
  EXPECT_EQ(rig.focus_kind(), Kind::Held);
  EXPECT_TRUE(selection::selection_beyond_mounted_rows(rig.rt));
  // The mounted rows strictly between the ends are signed.
  std::vector<std::string> signed_rows, want;
  for (const auto& [key, v] : s.row_signatures)
    signed_rows.push_back(key);
  std::sort(signed_rows.begin(), signed_rows.end());
  for (uint64_t j = 3; j < 9; ++j)
    if (rig.row_mounted(j)) want.push_back("r" + std::to_string(j));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(signed_rows, want);
  EXPECT_FALSE(want.empty());

  // Both rows out of the window: both ends are held pieces.
  rig.scroll_to(600);
  ASSERT_FALSE(rig.row_mounted(2));
  ASSERT_FALSE(rig.row_mounted(9));
  EXPECT_EQ(rig.anchor_kind(), Kind::Held);
  EXPECT_EQ(rig.focus_kind(), Kind::Held);
  EXPECT_TRUE(s.anchor_path);
  // Row 9 in the window, row 2 out.
  rig.scroll_to(340);
  ASSERT_TRUE(rig.row_mounted(9));
  ASSERT_FALSE(rig.row_mounted(2));
  EXPECT_EQ(rig.anchor_kind(), Kind::Held);
  EXPECT_EQ(rig.focus_kind(), Kind::Mounted);
  // And back.
  rig.scroll_to(0);
  EXPECT_EQ(rig.anchor_kind(), Kind::Mounted);
  EXPECT_EQ(rig.focus_kind(), Kind::Held);
  EXPECT_EQ(rig.list().keys.size(), 25u);
  // Only the two rows of the ends are held.
  const auto& held = rig.rt.selection_stage.held_selections.at(std::string(kList));
  EXPECT_EQ(held.held_row_keys, (std::vector<std::string>{"r2", "r9"}));

  selection::virtual_selection::clear_held(s);
  selection::sync_virtual_ends(rig.rt);
  EXPECT_TRUE(rig.holds_nothing());
}

// A list inside a hidden element takes no part in the selection: its held rows give no pieces
// and it is not a selectable list. A disabled one still collects its rows' pieces (disabling is
// not hiding), but an inert list element is not live, so the list is not selectable either.
TEST(VirtualEnds, AHiddenListsRowsGiveNothingWhileADisabledListsStillDo) {
  struct Case {
    bool hide, disable, pieces, selectable;
  };
  for (const Case c : {Case{false, false, true, true}, Case{true, false, false, false},
                       Case{false, true, true, false}, Case{true, true, false, false}}) {
    SCOPED_TRACE(::testing::Message() << "hidden " << c.hide << " disabled " << c.disable);
    Feed feed;
    feed.hide_scroll = c.hide;
    feed.disable_scroll = c.disable;
    Rig rig(std::move(feed));
    ASSERT_FALSE(rig.row_mounted(9));
    selection::hold_row(rig.rt, kList, 9);
    rig.commit();
    const auto& held = rig.rt.selection_stage.held_selections.at(std::string(kList));
    EXPECT_EQ(!held.held_pieces.empty(), c.pieces);
    EXPECT_EQ(selection::virtual_list_selectable(rig.rt, kList), c.selectable);
  }
}

TEST(VirtualEnds, EditingOrRemovingARowBetweenTheEndsDropsTheSelection) {
  const struct {
    const char* name;
    void (*edit)(Feed&);
  } cases[] = {
      {"row 4 edited", [](Feed& f) { f.texts[4] = "changed"; }},
      {"row 7 removed", [](Feed& f) { f.without_7 = true; }},
      {"row 8 edited off screen", [](Feed& f) { f.texts[8] = "changed"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.select_2_to_9();
    // A rebuild that changes nothing keeps it.
    rig.commit();
    EXPECT_TRUE(rig.rt.selection_stage.state.anchor_path);
    c.edit(rig.rt.state);
    // Row 8 is off screen: it is signed once scrolled into the window.
    if (c.name[4] == '8') {
      rig.scroll_to(300);
      c.edit(rig.rt.state);
    }
    rig.commit();
    if (c.name[4] == '8') {
      // Edited before its signature was taken: the selection stays, the row is signed now.
      EXPECT_TRUE(rig.rt.selection_stage.state.anchor_path);
      EXPECT_TRUE(rig.rt.selection_stage.state.row_signatures.contains("r8"));
      rig.rt.state.texts[8] = "changed again";
      rig.commit();
    }
    EXPECT_FALSE(rig.rt.selection_stage.state.anchor_path);
    EXPECT_TRUE(rig.holds_nothing());
  }
}

TEST(VirtualEnds, OrderKeysPlaceRowsBetweenTheListAndWhatFollowsIt) {
  Rig rig;
  const uint32_t before = *selection::node_by_key_path(rig.rt, "root/before");
  const uint32_t after = *selection::node_by_key_path(rig.rt, "root/after");
  const uint32_t list = *selection::node_by_key_path(rig.rt, kList);
  const uint32_t row3 = *selection::node_by_key_path(rig.rt, rig.text_path(3));
  using selection::OrderKey;
  auto order = [&](uint32_t n) {
    return selection::end_order(rig.rt, {.kind = Kind::Mounted, .node = n});
  };
  EXPECT_EQ(order(before), (OrderKey{2 * uint64_t(before), 0, 0}));
  EXPECT_EQ(order(row3), (OrderKey{2 * uint64_t(list) + 1, 3, row3}));
  EXPECT_EQ(order(after), (OrderKey{2 * uint64_t(after), 0, 0}));
  selection::hold_row(rig.rt, kList, 20);
  const ResolvedEnd held = selection::find_end(rig.rt, rig.text_path(20), std::nullopt);
  ASSERT_EQ(held.kind, Kind::Held);
  EXPECT_EQ(selection::end_order(rig.rt, held), (OrderKey{2 * uint64_t(list) + 1, 20, 0}));
  EXPECT_LT(order(before), order(row3));
  EXPECT_LT(order(row3), selection::end_order(rig.rt, held));
  EXPECT_LT(selection::end_order(rig.rt, held), order(after));
  // Holding a mounted row, or a row past the end, holds nothing more.
  const size_t pieces =
      rig.rt.selection_stage.held_selections.at(std::string(kList)).held_pieces.size();
  selection::hold_row(rig.rt, kList, 3);
  selection::hold_row(rig.rt, kList, 25);
  selection::hold_row(rig.rt, kList, 20);
  EXPECT_EQ(rig.rt.selection_stage.held_selections.at(std::string(kList)).held_pieces.size(),
            pieces);

  // Between two texts outside the list, which does not mount all its rows: the selection
  // reaches rows that are not mounted.
  selection::select_span(rig.rt, {.kind = Kind::Mounted, .node = before},
                         {.kind = Kind::Mounted, .node = after});
  EXPECT_TRUE(selection::selection_beyond_mounted_rows(rig.rt));
  // The ancestors of a node, nearest first.
  const std::vector<uint32_t> chain =
      selection::virtual_selection::ancestor_chain(row3, rig.rt.nodes);
  ASSERT_GE(chain.size(), 4u);
  EXPECT_EQ(chain.front(), row3);
  EXPECT_EQ(chain.back(), 0u);
  EXPECT_TRUE(selection::virtual_selection::ancestor_chain(std::nullopt, rig.rt.nodes).empty());
}

}  // namespace
}  // namespace virtual_ends_test
}  // namespace quon::runtime
