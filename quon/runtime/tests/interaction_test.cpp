// Interaction tracking on the runtime's side: naming an action's target in a committed view,
// and the rebuilt-subtree report against a direct recursive reading of its rule.
#include "quon/runtime/interaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_checks.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/memo_rows.h"

namespace quon::runtime {
namespace {

namespace ti = instrument;

// A 400 x 300 window: a page over 60 % of it with a button, a strip over a third with a link,
// and optionally a keyed dialog with a dismiss handler, the modal scope.
struct View {
  bool dialog = false;
};

El view(const View& v, Cx&) {
  El root =
      el::col()
          .size(400, 300)
          .child(el::col().key("page").size(400, 180).child(el::row().key("button").size(40, 20)))
          .child(el::col().key("strip").size(400, 100).child(el::row().key("link").size(30, 10)));
  if (v.dialog)
    root = std::move(root).child(el::col()
                                     .key("dialog")
                                     .size(200, 100)
                                     .dismiss([](View&, Tx&) {}, false)
                                     .child(el::row().key("ok").size(20, 10)));
  return root;
}

class Naming : public ::testing::Test {
 protected:
  Naming() : rt(testing::shared_text(), View{}, view, true, 400, 300, 1) { rt.commit({}); }

  Runtime<View> rt;
  ti::Tracker tracker;
};

TEST_F(Naming, RouteIsTheLargeKeyedAncestorAndTheModalScope) {
  const struct {
    std::optional<std::string_view> target;
    bool dialog;
    const char* route;
    const char* control;  // none: the fixed "window"
  } cases[] = {
      {"#0/page/button", false, "page", "page/button"},
      {"#0/page", false, "page", "page"},
      // The strip covers a third of the window; its unkeyed root gives no page either.
      {"#0/strip/link", false, "root", "strip/link"},
      {"#0/gone", false, "root", "gone"},
      {std::nullopt, false, "root", nullptr},
      {"#0/page/button", true, "page+modal:dialog", "page/button"},
      {"#0/dialog/ok", true, "root+modal:dialog", "dialog/ok"},
      {std::nullopt, true, "root+modal:dialog", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target.value_or("no target")) + (c.dialog ? " with dialog" : ""));
    rt.state.dialog = c.dialog;
    rt.commit({});
    const ti::RouteInfo r =
        interaction::name_action(rt, tracker, c.target, "on_press", interaction::kDiscrete);
    EXPECT_EQ(*r.route.text, c.route);
    EXPECT_EQ(*r.control.text, c.control ? c.control : "window");
    EXPECT_EQ(r.action, "on_press");
    EXPECT_EQ(r.priority, interaction::kDiscrete);
  }
}

TEST(IndexByKey, FindsOnlyANodeThatStillCarriesTheKey) {
  Runtime<View> rt(testing::shared_text(), View{}, view, true, 400, 300, 1);
  EXPECT_EQ(commit::index_by_key(rt, "#0/page"), std::nullopt);
  rt.commit({});
  const std::optional<uint32_t> page = commit::index_by_key(rt, "#0/page");
  ASSERT_TRUE(page);
  EXPECT_EQ(rt.nodes[*page].key_path, "#0/page");
  EXPECT_EQ(commit::index_by_key(rt, "page"), std::nullopt);
  // The maps still lead to the node, which no longer carries the key.
  rt.nodes[*page].key_path = "#0/other";
  EXPECT_EQ(commit::index_by_key(rt, "#0/page"), std::nullopt);
}

// Algorithm 2 read directly: a node's count is the rebuilt nodes of its subtree, kept at keyed
// nodes; a keyed node is a root when no keyed node below it (not under another keyed node
// first) holds 90 % or more of that count.
struct Oracle {
  const std::vector<Node>& nodes;
  const std::vector<bool>& reused;
  std::vector<std::vector<uint32_t>> children;

  Oracle(const std::vector<Node>& n, const std::vector<bool>& r)
      : nodes(n), reused(r), children(n.size()) {
    for (uint32_t i = 0; i < n.size(); ++i)
      if (n[i].parent) children[*n[i].parent].push_back(i);
  }
  uint64_t rebuilt(uint32_t i) const {
    uint64_t c = reused[i] ? 0 : 1;
    for (const uint32_t k : children[i])
      c += rebuilt(k);
    return c;
  }
  uint64_t largest_keyed_below(uint32_t i) const {
    uint64_t m = 0;
    for (const uint32_t k : children[i])
      m = std::max(m, nodes[k].key ? rebuilt(k) : largest_keyed_below(k));
    return m;
  }
  std::vector<std::pair<std::string, uint64_t>> roots() const {
    std::vector<std::pair<std::string, uint64_t>> out;
    for (uint32_t i = 0; i < nodes.size(); ++i) {
      if (!nodes[i].key) continue;
      const uint64_t c = rebuilt(i);
      if (double(c) * 0.9 > double(largest_keyed_below(i))) out.emplace_back(nodes[i].key_path, c);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (out.size() > 3) out.resize(3);
    return out;
  }
};

class Report : public testing::TableTest {
 protected:
  uint32_t keyed(std::string key, std::optional<uint32_t> parent = std::nullopt) {
    const uint32_t i = add(std::move(key), parent);
    rt.nodes[i].key = rt.nodes[i].key_path;
    return i;
  }
  // `n` unkeyed leaves under `parent`.
  void leaves(uint32_t parent, int n) {
    for (int k = 0; k < n; ++k)
      add("leaf", parent);
  }
  // The summary of the table's rebuilt subtrees: (control, count) pairs.
  std::vector<std::pair<std::string, uint64_t>> report() {
    record = {};
    interaction::rebuilt_summary(rt, names, record);
    commit::own(rt).reused_spans.clear();  // as the report leaves them
    return record.rebuilt;
  }
  // The controls as the report names them.
  std::vector<std::pair<std::string, uint64_t>> named(
      std::vector<std::pair<std::string, uint64_t>> counts) {
    for (auto& [path, count] : counts)
      path = *names.control(path).text;
    return counts;
  }

  ti::names::Names names;
  ti::InteractionRecord record;
};

using Counts = std::vector<std::pair<std::string, uint64_t>>;

TEST_F(Report, AChildWithNinetyPercentOrMoreIsReportedInsteadOfItsList) {
  // list: itself, one unkeyed leaf, and a keyed child holding the rest.
  const struct {
    int inside;  // rebuilt nodes of the child: itself and its leaves
    Counts expected;
  } cases[] = {
      // 19 of 20: 95 %.
      {19, {{"list/child", 19}}},
      // 17 of 20: 85 %; the child has no keyed child, so it qualifies as well.
      {17, {{"list", 20}, {"list/child", 17}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inside);
    rt.nodes.clear();
    const uint32_t list = keyed("list");
    const uint32_t child = keyed("list/child", list);
    leaves(child, c.inside - 1);
    leaves(list, 20 - 1 - c.inside);
    EXPECT_EQ(report(), named(c.expected));
  }
}

TEST_F(Report, KeepsTheThreeLargestRootsInTreeOrderOnTies) {
  const uint32_t root = add("root");
  const int sizes[] = {3, 5, 4, 5, 2};
  for (int k = 0; k < 5; ++k)
    leaves(keyed("root/s" + std::to_string(k), root), sizes[k] - 1);
  EXPECT_EQ(report(), named({{"root/s1", 5}, {"root/s3", 5}, {"root/s2", 4}}));
  EXPECT_EQ(record.nodes, rt.nodes.size());
}

TEST_F(Report, ReusedSpansAreNotRebuiltAndAreCountedAsReused) {
  const uint32_t list = keyed("list");
  const uint32_t a = keyed("list/a", list);
  leaves(a, 9);
  const uint32_t b = keyed("list/b", list);
  leaves(b, 9);
  // The whole of a and one leaf of b came back from memos; the second span runs off the table.
  commit::own(rt).reused_spans = {{a, 10}, {b + 9, 5}};
  EXPECT_EQ(report(), named({{"list/b", 9}}));
  EXPECT_EQ(record.reused_nodes, 15u);
}

TEST_F(Report, EveryFinishedInteractionEmptiesTheSpans) {
  leaves(keyed("list"), 3);
  frame::own(rt).tracker = std::make_shared<ti::Tracker>();
  for (const bool reported : {false, true}) {
    commit::own(rt).reused_spans = {{0, 2}};
    ti::Finished f;
    f.report = reported;
    f.record.route = f.record.control = names.fixed("x");
    interaction::rebuilt_subtrees(rt, std::move(f));
    EXPECT_TRUE(rt.commit_state.reused_spans.empty()) << reported;
  }
}

TEST_F(Report, MatchesTheRecursiveRuleOnRandomKeyedTrees) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    rt.nodes.clear();
    const int n = 1 + int(rng() % 60);
    for (int i = 0; i < n; ++i) {
      // Parents among the last few nodes make deep trees; a few roots make a forest.
      std::optional<uint32_t> parent;
      if (i > 0 && rng() % 8 != 0) parent = uint32_t(i - 1 - int(rng() % std::min(i, 4)));
      const std::string path = "n" + std::to_string(i);
      if (rng() % 3 != 0)
        keyed(path, parent);
      else
        add(path, parent);
    }
    // Reused spans over whole subtrees, as memo reuse gives them back.
    std::vector<bool> reused(n, false);
    for (uint32_t i = 0; i < uint32_t(n); ++i) {
      if (rng() % 6 != 0) continue;
      uint32_t end = i + 1;
      while (end < uint32_t(n) && rt.nodes[end].parent && *rt.nodes[end].parent >= i)
        ++end;
      commit::own(rt).reused_spans.emplace_back(i, end - i);
      for (uint32_t k = i; k < end; ++k)
        reused[k] = true;
    }
    const Counts expected = Oracle(rt.nodes, reused).roots();
    EXPECT_EQ(report(), named(expected));
  }
}

// Memoised rows under a keyed list, the list's first row built anew each time.
struct Rows {
  std::shared_ptr<std::vector<Rc<quon::memo::Built>>> memos =
      std::make_shared<std::vector<Rc<quon::memo::Built>>>();
  int fresh = 0;
};

El row(int i, int cells) {
  El r = el::row().key("r" + std::to_string(i)).h(10);
  for (int k = 0; k < cells; ++k)
    r = std::move(r).child(el::row().w(4).h(4));
  return r;
}

El rows_view(const Rows& s, Cx&) {
  El list = el::col().key("list").w(200).child(row(0, 6 + s.fresh));
  for (const Rc<quon::memo::Built>& m : *s.memos)
    list = std::move(list).child(testing::memo_hit(m));
  return el::col().key("root").child(std::move(list));
}

TEST(Tooling, ACommitOfMemoisedRowsReportsOnlyWhatItBuiltAnew) {
  Rows s;
  for (int i = 1; i <= 4; ++i)
    s.memos->push_back(testing::memoise(row(i, 3), uint64_t(i)));
  Runtime<Rows> rt(testing::shared_text(), s, rows_view, true, 400, 300, 1);
  frame::own(rt).tracker = std::make_shared<ti::Tracker>();
  rt.commit({});
  rt.state.fresh = 1;
  rt.commit({});
  rt.commit({});

  // The last commit's spans replace those before. Each memoised row comes back whole: itself
  // and its three cells.
  uint64_t spanned = 0;
  for (const auto& [first, count] : rt.commit_state.reused_spans) {
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(rt.nodes[first].key_path.rfind("root/list/r", 0), 0u);
    spanned += count;
  }
  EXPECT_EQ(spanned, 16u);

  ti::names::Names names;
  ti::InteractionRecord sent;
  interaction::rebuilt_summary(rt, names, sent);
  EXPECT_EQ(sent.reused_nodes, 16u);
  EXPECT_EQ(sent.nodes, rt.nodes.size());
  // Rebuilt: root, list, and row 0 with its seven cells. The list holds 9 of the root's 10,
  // row 0 8 of the list's 9.
  ASSERT_EQ(sent.rebuilt.size(), 2u);
  EXPECT_EQ(sent.rebuilt[0], (std::pair<std::string, uint64_t>{"root/list", 9}));
  EXPECT_EQ(sent.rebuilt[1], (std::pair<std::string, uint64_t>{"root/list/r*", 8}));
}

}  // namespace
}  // namespace quon::runtime
