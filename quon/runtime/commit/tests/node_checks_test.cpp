// The commit driver's node checks: the fast-path scans, the pruning of listed histories, the
// leaving nodes of a range and the ancestors of a key path; the scan and the pruning also
// through real commits.
#include "quon/runtime/commit/node_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quon/element/row_source.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/key_path.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

using Checks = testing::TableTest;

TEST_F(Checks, ScansStopRightAfterTheFirstNodeThatRulesOutTheFastPaths) {
  const struct {
    const char* name;
    std::function<void(Node&)> set;
    bool full, rare;  // the node passes the full test, the rare-part test
  } settings[] = {
      {"plain", [](Node&) {}, false, false},
      {"plain text", [](Node& n) { n.text.make_mut().content = "a"; }, false, false},
      {"aspect fit",
       [](Node& n) {
         n.cold.make_mut().fit = commit::Fit{2, {}};
       },
       true, true},
      {"pixel aspect", [](Node& n) { n.cold.make_mut().aspect_from_pixels.flag = 1; }, true, true},
      {"fitted anchor",
       [](Node& n) {
         n.cold.make_mut().anchor.emplace();
         n.cold.make_mut().anchor->fit = 1;
       },
       true, true},
      {"unfitted anchor", [](Node& n) { n.cold.make_mut().anchor.emplace(); }, false, false},
      {"secure input text", [](Node& n) { n.text.make_mut().input_secure = 1; }, true, false},
      {"concealed text", [](Node& n) { n.text.make_mut().concealed = true; }, true, false},
  };
  for (const auto& s : settings) {
    SCOPED_TRACE(s.name);
    rt.nodes.clear();
    for (int i = 0; i < 5; ++i)
      add("n" + std::to_string(i));
    s.set(rt.nodes[1]);
    s.set(rt.nodes[3]);
    const std::span<const Node> all(rt.nodes);
    std::span<const Node> full = all, rare = all;
    EXPECT_EQ(commit::nodes::any_interactive(full), !s.full);
    EXPECT_EQ(commit::nodes::any_interactive_rare(rare), !s.rare);
    EXPECT_EQ(full.data(), s.full ? &rt.nodes[2] : all.data() + all.size());
    EXPECT_EQ(full.size(), s.full ? 3u : 0u);
    EXPECT_EQ(rare.size(), s.rare ? 3u : 0u);
    // A second scan from where the first stopped finds the next one.
    if (s.full) {
      EXPECT_FALSE(commit::nodes::any_interactive(full));
      EXPECT_EQ(full.size(), 1u);
      EXPECT_TRUE(commit::nodes::any_interactive(full));
    }
  }
  std::span<const Node> none;
  EXPECT_TRUE(commit::nodes::any_interactive(none));
  EXPECT_TRUE(commit::nodes::any_interactive_rare(none));
}

TEST_F(Checks, RetainInputStatesKeepsOnlyLiveHistoriesThatNothingHolds) {
  enum class Entry { Empty, Dropped, HeldByEditor, HeldByKeptState, Unheld };
  const struct {
    const char* name;
    std::vector<Entry> entries;
    std::vector<size_t> kept;  // positions of the entries that stay
    bool with_editor;          // a node with an editor that holds none of the entries
  } cases[] = {
      {"empty entry", {Entry::Empty}, {}, false},
      {"dropped without any editor", {Entry::Dropped}, {}, false},
      {"held by a live editor", {Entry::HeldByEditor}, {}, false},
      {"held by a kept input state", {Entry::HeldByKeptState}, {}, false},
      {"alive and held by nothing", {Entry::Unheld}, {0}, true},
      {"a mix keeps its order",
       {Entry::Unheld, Entry::Dropped, Entry::Unheld, Entry::HeldByEditor, Entry::Empty,
        Entry::Unheld, Entry::HeldByKeptState},
       {0, 2, 5},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt.nodes.clear();
    add("root");
    std::unordered_map<std::string, edit::TextEdit> kept_states;
    std::vector<std::shared_ptr<edit::History>> owners;
    std::vector<std::weak_ptr<edit::History>> list;
    if (c.with_editor) {
      Node& field = rt.nodes[add("root/field", 0)];
      field.input.emplace();
      field.input->edit.history = std::make_shared<edit::History>();
    }
    for (const Entry e : c.entries) {
      auto h = std::make_shared<edit::History>();
      switch (e) {
        case Entry::Empty:
          list.emplace_back();
          continue;
        case Entry::Dropped:
          list.push_back(std::weak_ptr(std::make_shared<edit::History>()));
          continue;
        case Entry::HeldByEditor: {
          Node& n = rt.nodes[add("root/e" + std::to_string(list.size()), 0)];
          n.input.emplace();
          n.input->edit.history = h;
          break;
        }
        case Entry::HeldByKeptState:
          kept_states["k" + std::to_string(list.size())].history = h;
          break;
        case Entry::Unheld:
          break;
      }
      owners.push_back(h);
      list.push_back(h);
    }
    const std::vector<std::weak_ptr<edit::History>> before = list;
    const std::weak_ptr<edit::History>* storage = list.data();
    commit::retain_input_states(list, rt.nodes, kept_states);
    ASSERT_EQ(list.size(), c.kept.size());
    for (size_t k = 0; k < c.kept.size(); ++k)
      EXPECT_EQ(list[k].lock(), before[c.kept[k]].lock());
    EXPECT_EQ(list.data(), storage);
  }
}

TEST_F(Checks, LiveKeysListsTheLeavingNodesInTableOrder) {
  std::vector<NodeId> none = commit::live_keys(rt, rt.nodes);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.capacity(), 0u);

  for (int i = 0; i < 6; ++i)
    mount(add("n" + std::to_string(i)));
  add("unmounted");
  EXPECT_TRUE(commit::live_keys(rt, rt.nodes).empty());
  leave(4);
  leave(1);
  leave(5);
  EXPECT_EQ(commit::live_keys(rt, rt.nodes), (std::vector<NodeId>{2, 5, 6}));
  EXPECT_EQ(commit::live_keys(rt, std::span<const Node>(rt.nodes).first(3)),
            std::vector<NodeId>{2});
}

TEST(KeyPathParent, ListsThePathThenEachAncestorFromTheNearest) {
  using Paths = std::vector<std::string_view>;
  const struct {
    std::optional<std::string_view> path;
    Paths expected;
  } cases[] = {
      {std::nullopt, {}},
      {"root", {"root"}},
      {"root/list", {"root/list", "root"}},
      {"root/list/#2", {"root/list/#2", "root/list", "root"}},
      {"", {""}},
      {"/a", {"/a", ""}},
      {"a//b", {"a//b", "a/", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.value_or("none"));
    const Paths got = commit::key_paths::parent(c.path);
    EXPECT_EQ(got, c.expected);
    if (c.path) {
      EXPECT_GE(got.capacity(), 4u);
    }
  }
}

// A path lies below a key only past a "/" right after the whole key: the key itself, a longer
// sibling name and a key that only shares a prefix do not count.
TEST(KeyPaths, BelowNeedsTheSeparatorRightAfterTheWholeKey) {
  const struct {
    std::vector<std::string> paths;
    std::string_view key;
    bool below;
  } cases[] = {
      {{"root/list/#0"}, "root/list", true},
      {{"root/list"}, "root/list", false},
      {{"root/lists/#0"}, "root/list", false},
      {{"root/lis"}, "root/list", false},
      {{"root", "root/list", "other/list/x"}, "root/list", false},
      {{"root", "root/list/a/b"}, "root/list", true},
      {{"/a"}, "", true},
      {{}, "root", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key));
    EXPECT_EQ(commit::key_paths::any_below(c.paths, c.key), c.below);
  }
  const std::vector<std::string> list{"a", "b", "a"};
  EXPECT_EQ(commit::key_paths::position_of(list, "a"), 0u);
  EXPECT_EQ(commit::key_paths::position_of(list, "b"), 1u);
  EXPECT_EQ(commit::key_paths::position_of(list, "c"), std::nullopt);
  EXPECT_EQ(commit::key_paths::position_of({}, ""), std::nullopt);
}

// A virtual list that the driver may remount, and beside it a footer whose one child has the
// setting under test.
struct App {
  std::function<El()> footer_child;
  std::shared_ptr<edit::History> history;  // of the text field, when the view shows one
};

El view(const App& app, Cx&) {
  El root = el::col()
                .key("root")
                .child(el::col().key("scroll").h(120).w_full().scroll().child(
                    el::col()
                        .key("list")
                        .w_full()
                        .growth(GrowthSpec{})
                        .virtualize(10)
                        .virtual_rows(RowSource::of(
                            [](const App&) { return uint64_t(200); },
                            [](const App&, uint64_t i) { return "r" + std::to_string(i); },
                            [](const App&, uint64_t) { return el::row().h(10); }))))
                .child(el::row().key("footer").h(20).child(app.footer_child()));
  if (app.history) {
    edit::TextEdit field("typed");
    field.history = app.history;
    root = std::move(root).child(el::text_input(field, text::Font{}).key("field").size(60, 16));
  }
  return root;
}

struct Rig {
  explicit Rig(App app) : rt(testing::shared_text(), std::move(app), view, true, 240, 220, 1) {
    commit::own(rt).rows_settled = true;
    rt.commit({});
    rt.commit({});
  }
  // Scrolls the list and commits; whether the driver took the remount path.
  bool scroll_and_commit() {
    const uint64_t before = rt.commit_state.remounts;
    scroll::own(rt).scrolls[rt.path_ids.path_ids.at("root/scroll")].offset_y += 60;
    commit::own(rt).rows_settled = true;
    rt.commit({});
    return rt.commit_state.remounts == before + 1;
  }
  Runtime<App> rt;
};

TEST(CommitDriver, TakesTheRemountPathOnlyWithoutNodesTheScanRulesOut) {
  const struct {
    const char* name;
    std::function<El()> child;
    bool remounts;
  } cases[] = {
      {"plain", [] { return el::row().w(4).h(4); }, true},
      {"plain text field",
       [] { return el::text_input(edit::TextEdit("a"), text::Font{}).size(60, 16); }, true},
      {"aspect fit", [] { return el::row().aspect_fit(2); }, false},
      {"secure text field",
       [] {
         edit::TextEdit secret("hidden");
         secret.secure = true;
         return el::text_input(secret, text::Font{}).size(60, 16);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(App{c.child, nullptr});
    EXPECT_EQ(rig.scroll_and_commit(), c.remounts);
  }
}

TEST(CommitDriver, AfterACommitDropsListedHistoriesThatAFieldHoldsOrThatAreGone) {
  auto field = std::make_shared<edit::History>();
  Rig rig(App{[] { return el::row().w(4).h(4); }, field});
  auto unheld = std::make_shared<edit::History>();
  std::vector<std::weak_ptr<edit::History>>& list = commit::own(rig.rt).histories;
  list = {unheld, field, std::weak_ptr(std::make_shared<edit::History>())};
  rig.rt.commit({});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].lock(), unheld);
}

}  // namespace
}  // namespace quon::runtime
