// Rows of a virtual list that are not mounted keep what the user made of them: a row holding a
// selection end off screen keeps its inputs and its selectable text, and rows built as children
// keep their inputs while parked. The
// remount fast path keeps the same as the full path.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "quon/element/memo.h"
#include "quon/element/row_source.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/tests/table_rows.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/selection/selection_state.h"

namespace quon::runtime {
namespace held_rows_test {
namespace {

constexpr std::string_view kList = "root/scroll/list";

struct App {
  uint64_t rows = 200;
  bool disabled = false;
  std::shared_ptr<std::map<uint64_t, int>> built = std::make_shared<std::map<uint64_t, int>>();
};

El row_of(uint64_t i) {
  return el::row()
      .h(20)
      .child(el::text("row " + std::to_string(i)).key("label").w(50).h(16).selectable_text())
      .child(el::text_input(edit::TextEdit("value " + std::to_string(i)), text::Font{})
                 .key("field")
                 .size(60, 16));
}

El view(const App& app, Cx&) {
  return el::col().key("root").child(
      el::col()
          .key("scroll")
          .h(120)
          .w_full()
          .scroll()
          .disable(app.disabled)
          .child(el::col()
                     .key("list")
                     .w_full()
                     .growth(GrowthSpec{})
                     .virtualize(20)
                     .selectable_text()
                     .virtual_rows(RowSource::of(
                         [](const App& a) { return a.rows; },
                         [](const App&, uint64_t i) { return "r" + std::to_string(i); },
                         [](const App& a, uint64_t i) {
                           ++(*a.built)[i];
                           return row_of(i);
                         }))));
}

struct Rig {
  explicit Rig(bool fast, App app = {}) : fast(fast), rt(std::move(app), view, true, 240, 220, 1) {}
  void commit() {
    commit::own(rt).rows_settled = fast;
    rt.commit(Tx{});
  }
  void scroll_to(double y) {
    scroll::own(rt).scrolls[rt.path_ids.path_ids.at("root/scroll")].offset_y = y;
  }
  bool mounted(std::string_view path) const {
    for (const Node& n : rt.nodes) {
      if (n.key_path == path) return true;
    }
    return false;
  }
  // Selection ends in rows 1 and 2, held off screen once scrolled away.
  void select_rows() {
    selection::own(rt).held_selections[std::string(kList)].held_row_keys = {"r1", "r2"};
  }
  const selection::virtual_selection::HeldSelection& held() const {
    return rt.selection_stage.held_selections.at(std::string(kList));
  }

  bool fast;
  Runtime<App> rt;
};

std::vector<std::string> piece_paths(const selection::virtual_selection::HeldSelection& held) {
  std::vector<std::string> out;
  for (const selection::virtual_selection::OffscreenText& p : held.held_pieces)
    out.push_back(p.full_path + " = " + p.text.content);
  return out;
}

TEST(HeldRows, RowsOutsideTheWindowKeepInputsAndSelectionText) {
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "remount" : "full path");
    Rig rig(fast);
    rig.select_rows();
    rig.commit();
    rig.commit();
    // Rows 1 and 2 are mounted: nothing is held for them yet.
    EXPECT_TRUE(rig.mounted(std::string(kList) + "/r1"));
    EXPECT_TRUE(rig.held().held_pieces.empty());
    EXPECT_TRUE(rig.rt.commit_state.unmounted_inputs.empty());

    const std::map<uint64_t, int> before = *rig.rt.state.built;
    const uint64_t remounts = rig.rt.commit_state.remounts;
    rig.scroll_to(1000);
    rig.commit();
    EXPECT_EQ(rig.rt.commit_state.remounts, remounts + (fast ? 1 : 0));

    // Built once in the pass, not mounted.
    EXPECT_EQ((*rig.rt.state.built)[1] - before.at(1), 1);
    EXPECT_EQ((*rig.rt.state.built)[2] - before.at(2), 1);
    EXPECT_FALSE(rig.mounted(std::string(kList) + "/r1"));
    EXPECT_FALSE(rig.mounted(std::string(kList) + "/r2"));

    // The held rows' input states are copied.
    ASSERT_EQ(rig.rt.commit_state.unmounted_inputs.size(), 2u);
    const auto& input = rig.rt.commit_state.unmounted_inputs.at("root/scroll/list/r1/field");
    EXPECT_EQ(input.spec.edit.text, "value 1");
    EXPECT_TRUE(input.live);

    // The text inputs give no pieces; the labels do, in row order, scoped by the list.
    const selection::virtual_selection::HeldSelection& held = rig.held();
    EXPECT_EQ(piece_paths(held), (std::vector<std::string>{"root/scroll/list/r1/label = row 1",
                                                           "root/scroll/list/r2/label = row 2"}));
    ASSERT_EQ(held.held_pieces.size(), 2u);
    EXPECT_EQ(held.held_pieces[0].path_in_row, "label");
    EXPECT_EQ(held.held_pieces[0].row_index, 1u);
    EXPECT_EQ(held.held_pieces[1].row_key, "r2");
    EXPECT_EQ(held.held_pieces[0].scope_path, std::string(kList));

    // Back in the window, the rows are mounted again and nothing is held.
    rig.scroll_to(0);
    rig.commit();
    EXPECT_TRUE(rig.mounted(std::string(kList) + "/r1"));
    EXPECT_TRUE(rig.held().held_pieces.empty());
    EXPECT_TRUE(rig.rt.commit_state.unmounted_inputs.empty());
  }
}

TEST(HeldRows, WithoutASelectionNoRowOutsideTheWindowIsBuilt) {
  Rig rig(false);
  rig.commit();
  rig.scroll_to(1000);
  const std::map<uint64_t, int> before = *rig.rt.state.built;
  rig.commit();
  for (uint64_t i = 0; i < 10; ++i)
    EXPECT_EQ((*rig.rt.state.built)[i], before.contains(i) ? before.at(i) : 0) << i;
  EXPECT_TRUE(rig.rt.commit_state.unmounted_inputs.empty());
}

TEST(HeldRows, ADisabledAncestorKeepsTheInputButNotLive) {
  Rig rig(false, App{.disabled = true});
  selection::own(rig.rt).held_selections[std::string(kList)].held_row_keys = {"r1"};
  rig.commit();
  rig.scroll_to(1000);
  rig.commit();
  ASSERT_TRUE(rig.rt.commit_state.unmounted_inputs.contains("root/scroll/list/r1/field"));
  EXPECT_FALSE(rig.rt.commit_state.unmounted_inputs.at("root/scroll/list/r1/field").live);
}

TEST(HeldRows, RemountKeepsWhatTheFullPathKeepsOverRandomScrolls) {
  for (const uint32_t seed : {7u, 8u, 9u}) {
    SCOPED_TRACE(seed);
    Rig full(false), fast(true);
    std::mt19937 rng(seed);
    auto select = [&](Rig& r, uint64_t end_row, uint64_t other) {
      selection::own(r.rt).held_selections[std::string(kList)].held_row_keys = {
          "r" + std::to_string(end_row), "r" + std::to_string(other)};
    };
    full.commit();
    fast.commit();
    for (int step = 0; step < 20; ++step) {
      const uint64_t end_row = rng() % 200, other = rng() % 200;
      select(full, end_row, other);
      select(fast, end_row, other);
      const double y = double(rng() % 3800);
      full.scroll_to(y);
      fast.scroll_to(y);
      full.commit();
      fast.commit();
      SCOPED_TRACE(y);
      ASSERT_EQ(commit::rows(fast.rt.nodes), commit::rows(full.rt.nodes)) << "step " << step;
      EXPECT_EQ(piece_paths(fast.held()), piece_paths(full.held()));
      ASSERT_EQ(fast.rt.commit_state.unmounted_inputs.size(),
                full.rt.commit_state.unmounted_inputs.size());
      for (const auto& [path, input] : full.rt.commit_state.unmounted_inputs) {
        ASSERT_TRUE(fast.rt.commit_state.unmounted_inputs.contains(path)) << path;
        EXPECT_EQ(fast.rt.commit_state.unmounted_inputs.at(path).spec.edit.text,
                  input.spec.edit.text);
      }
    }
    EXPECT_GT(fast.rt.commit_state.remounts, 0u);
  }
}

// A list of child rows: every parked row keeps its inputs; selection rows keep their text.
struct ChildApp {};

El child_view(const ChildApp&, Cx&) {
  El list = el::col().key("list").w_full().growth(GrowthSpec{}).virtualize(20).selectable_text();
  for (uint64_t i = 0; i < 100; ++i)
    list = std::move(list).child(row_of(i).key("r" + std::to_string(i)));
  return el::col().key("root").child(
      el::col().key("scroll").h(120).w_full().scroll().child(std::move(list)));
}

TEST(HeldRows, ParkedChildRowsKeepTheirInputs) {
  Runtime<ChildApp> rt(ChildApp{}, child_view, true, 240, 220, 1);
  selection::own(rt).held_selections[std::string(kList)].held_row_keys = {"r90"};
  rt.commit(Tx{});
  const VirtualList& list = rt.commit_state.virtual_lists.at(std::string(kList));
  ASSERT_GT(list.window_end, 0u);
  ASSERT_LT(list.window_end, 90u);
  EXPECT_EQ(rt.commit_state.unmounted_inputs.size(), 100 - (list.window_end - list.window_start));
  for (uint64_t i = 0; i < 100; ++i) {
    const std::string path = "root/scroll/list/r" + std::to_string(i) + "/field";
    const bool outside = i < list.window_start || i >= list.window_end;
    EXPECT_EQ(rt.commit_state.unmounted_inputs.contains(path), outside) << path;
    EXPECT_EQ(list.parked.contains(i), outside) << i;
  }
  EXPECT_EQ(rt.commit_state.unmounted_inputs.at("root/scroll/list/r90/field").spec.edit.text,
            "value 90");
  EXPECT_EQ(piece_paths(rt.selection_stage.held_selections.at(std::string(kList))),
            std::vector<std::string>{"root/scroll/list/r90/label = row 90"});
}

// The inputs of one subtree, with where they were found and whether they stay live.
std::map<std::string, std::pair<std::string, bool>> inputs_of(const El& el) {
  commit::HeldInputs inputs;
  commit::measure::collect_virtual_inputs(el, "L", 4, false, inputs);
  std::map<std::string, std::pair<std::string, bool>> out;
  for (const auto& [path, input] : inputs)
    out[path] = {input.spec.edit.text, input.live};
  return out;
}

El field(std::string_view text) {
  return el::text_input(edit::TextEdit(text), text::Font{}).size(60, 16);
}

TEST(HeldRows, InputsAreCollectedUnderTheirKeyPaths) {
  // Unkeyed elements are named by their index; a disabled element takes its subtree's inputs
  // out of play but keeps them.
  const El tree = el::col()
                      .key("row")
                      .child(el::col().child(field("a").key("f")).child(field("b")))
                      .child(el::col().disable(true).child(field("c").key("g")));
  using Found = std::map<std::string, std::pair<std::string, bool>>;
  EXPECT_EQ(inputs_of(tree), (Found{{"L/row/#0/f", {"a", true}},
                                    {"L/row/#0/#1", {"b", true}},
                                    {"L/row/#1/g", {"c", false}}}));
  // Unkeyed at the top: the index the caller gives.
  EXPECT_EQ(inputs_of(field("d")), (Found{{"L/#4", {"d", true}}}));

  // A memoised part is entered only when it says it holds an input; its children come before
  // the element's own in the numbering.
  for (const bool has_input : {true, false}) {
    SCOPED_TRACE(has_input);
    El memo = el::col().key("m").child(field("own"));
    quon::memo::Shared shared;
    shared.children.push_back(field("kept"));
    shared.has_input = has_input;
    memo.memo_shared = Rc<quon::memo::Shared>::make(std::move(shared));
    const Found want = has_input ? Found{{"L/m/#0", {"kept", true}}, {"L/m/#1", {"own", true}}}
                                 : Found{{"L/m/#0", {"own", true}}};
    EXPECT_EQ(inputs_of(memo), want);
  }
}

}  // namespace
}  // namespace held_rows_test
}  // namespace quon::runtime
