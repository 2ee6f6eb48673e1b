// Key paths, the ids interned from them, and the cold part's defaults and copy-on-write.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "quon/element/el.h"
#include "quon/element/memo.h"
#include "quon/runtime/commit/key_path.h"
#include "quon/runtime/commit/node_cold.h"

namespace quon::runtime::commit {
namespace {

// Every element's key path and id in pre-order; memoised children count first among siblings.
std::map<std::string, NodeId> paths_of(const El& root, PathIds& ids) {
  std::map<std::string, NodeId> out;
  std::function<void(const El&, const std::string&)> walk = [&](const El& el,
                                                                const std::string& path) {
    out[path] = intern_path(ids, path);
    uint32_t sibling = 0;
    auto visit = [&](const El& c) { walk(c, key_path(path, c.key_, sibling++)); };
    if (el.memo_shared) {
      for (const El& c : el.memo_shared->children)
        visit(c);
    }
    for (const El& c : el.children_)
      visit(c);
  };
  walk(root, root_path(root.key_));
  return out;
}

std::vector<std::string> keys_of(const std::map<std::string, NodeId>& paths) {
  std::vector<std::string> out;
  for (const auto& [path, id] : paths)
    out.push_back(path);
  return out;
}

TEST(KeyPathTest, SegmentsAreKeysOrSiblingPositions) {
  PathIds ids;
  const El root = el::col()
                      .child(el::row())
                      .child(el::row().key("header").child(el::row()).child(el::row().key("a/b")))
                      .child(el::row());
  EXPECT_EQ(keys_of(paths_of(root, ids)),
            (std::vector<std::string>{"#0", "#0/#0", "#0/#2", "#0/header", "#0/header/#0",
                                      "#0/header/a/b"}));
  EXPECT_EQ(root_path("root"), "root");
  EXPECT_EQ(key_path("root/list", std::nullopt, 3), "root/list/#3");
}

TEST(KeyPathTest, IdsFollowKeyPathsThroughInsertRemoveAndReorder) {
  PathIds ids;
  auto tree = [](std::vector<std::string> keys) {
    El list = el::col().key("list");
    for (const std::string& k : keys)
      list = std::move(list).child(el::row().key(k).child(el::row()));
    return el::col().key("root").child(std::move(list));
  };
  const auto before = paths_of(tree({"a", "b", "c"}), ids);
  const auto after = paths_of(tree({"x", "c", "a"}), ids);  // x inserted, b gone, c before a
  for (const char* path :
       {"root", "root/list", "root/list/a", "root/list/a/#0", "root/list/c", "root/list/c/#0"})
    EXPECT_EQ(before.at(path), after.at(path)) << path;
  EXPECT_FALSE(after.contains("root/list/b"));
  // A new path gets an id no other path ever had.
  for (const auto& [path, id] : before)
    EXPECT_NE(after.at("root/list/x"), id) << path;
}

TEST(KeyPathTest, ForgottenPathComesBackWithNewId) {
  PathIds ids;
  const NodeId first = intern_path(ids, "root/a");
  EXPECT_EQ(intern_path(ids, "root/a"), first);
  ids.path_ids.erase("root/a");
  const NodeId again = intern_path(ids, "root/a");
  EXPECT_NE(again, first);
  EXPECT_NE(again, 0u);
}

TEST(NodeColdTest, AbsentColdPartReadsAsDefaults) {
  const Rc<NodeCold> none;
  const NodeCold& cold = NodeCold::of(none);
  EXPECT_TRUE(cold.all_default());
  EXPECT_EQ(cold.growth_row.kind, 2u);
  EXPECT_EQ(cold.scroll_viewport, 2);
  EXPECT_EQ(cold.scroll_mode, element::ScrollAxes::Vertical);
  EXPECT_EQ(cold.paint_mode, 2);
  EXPECT_EQ(cold.match_id.spring_kind, MatchId::kNone);
  EXPECT_TRUE(cold.bindings.empty());
}

TEST(NodeColdTest, EachRareSettingAsksForAColdPart) {
  const std::vector<std::pair<const char*, std::function<void(NodeCold&)>>> cases = {
      {"label", [](NodeCold& c) { c.label = "Send"; }},
      {"empty label", [](NodeCold& c) { c.label = ""; }},
      {"tooltip", [](NodeCold& c) { c.tooltip = "Hint"; }},
      {"anchor", [](NodeCold& c) { c.anchor = AnchorSpec{.key = "menu"}; }},
      {"match id", [](NodeCold& c) { c.match_id.id = Rc<std::string>::make("m"); }},
      {"trace name", [](NodeCold& c) { c.trace_name = Rc<std::string>::make("t"); }},
      {"trace namespace",
       [](NodeCold& c) {
         c.trace_namespace = TraceNamespace{"a", "b"};
       }},
      {"binding", [](NodeCold& c) { c.bindings.emplace_back(); }},
      {"looping", [](NodeCold& c) { c.looping = quon::motion::LoopSpec{}; }},
      {"growth row", [](NodeCold& c) { c.growth_row.kind = 0; }},
      {"a11y flags", [](NodeCold& c) { c.a11y.flags = A11y::kKeepInLayoutPass; }},
      {"a11y record", [](NodeCold& c) { c.a11y.record = A11yRecord{}; }},
      {"opacity curve", [](NodeCold& c) { c.opacity_curve = quon::motion::Anim{}; }},
      {"transition", [](NodeCold& c) { c.transition = quon::motion::Transition{}; }},
      {"sticky", [](NodeCold& c) { c.sticky.emplace(); }},
      {"growth", [](NodeCold& c) { c.growth = GrowthSpec{}; }},
      {"axis springs", [](NodeCold& c) { c.axis_springs = AxisSprings{}; }},
      {"scroll value", [](NodeCold& c) { c.scroll_values.values[1] = 0.5f; }},
      {"scroll value NaN", [](NodeCold& c) { c.scroll_values.values[0] = std::nanf(""); }},
      {"scroll byte", [](NodeCold& c) { c.scroll_values.flag = 1; }},
      {"a11y flag", [](NodeCold& c) { c.a11y_flag = 1; }},
      {"scroll viewport", [](NodeCold& c) { c.scroll_viewport = 0; }},
      {"scroll mode", [](NodeCold& c) { c.scroll_mode = element::ScrollAxes::Horizontal; }},
      {"edge fade", [](NodeCold& c) { c.edge_fade = 12; }},
      {"paint mode", [](NodeCold& c) { c.paint_mode = 0; }},
      {"fit", [](NodeCold& c) { c.fit.emplace().ratio = 1.5f; }},
      {"pixel aspect", [](NodeCold& c) { c.aspect_from_pixels.flag = 1; }},
  };
  for (const auto& [name, set] : cases) {
    NodeCold cold;
    set(cold);
    EXPECT_FALSE(cold.all_default()) << name;
  }
  NodeCold stamped;
  stamped.live_stamp.version_a = 7;  // written by the live refresh, not by flatten
  EXPECT_TRUE(stamped.all_default());
}

TEST(NodeColdTest, UnshareCreatesDefaultsOrCopiesASharedPart) {
  Rc<NodeCold> absent;
  NodeCold::unshare(absent).label = "x";
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->paint_mode, 2);

  Rc<NodeCold> shared = absent;
  NodeCold::unshare(shared).label = "y";
  EXPECT_EQ(*absent->label, "x");
  EXPECT_EQ(*shared->label, "y");
  EXPECT_TRUE(NodeCold::defaults().all_default());
}

}  // namespace
}  // namespace quon::runtime::commit
