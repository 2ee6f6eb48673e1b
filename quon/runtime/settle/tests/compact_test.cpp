// Compaction of the node table once exits ended: the renumbered table and every cache over node
// positions answer as ones built fresh for the kept nodes.
#include <gtest/gtest.h>

#include <map>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/tables.h"
#include "quon/runtime/testing/actions.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

struct Spec {
  std::string key;
  std::optional<uint32_t> parent;
  bool raised = false;
  bool gone = false;     // its exit ends now
  bool leaving = false;  // still leaving after the compaction
};

// root ─ a (gone) ─ a1 (gone)
//      ├ b (raised) ─ b1
//      ├ c (leaving) ─ c1
//      └ d ─ d1 (gone)
const std::vector<Spec> kTable = {
    {"root", {}},
    {"root/a", 0, false, true},
    {"root/a/a1", 1, false, true},
    {"root/b", 0, true},
    {"root/b/b1", 3},
    {"root/c", 0, false, false, true},
    {"root/c/c1", 5},
    {"root/d", 0},
    {"root/d/d1", 7, false, true},
};

// A runtime record over a table of specs.
struct Fresh {
  Core rt{testing::shared_text(), true, 800, 600, 2};

  uint32_t add(std::string key, std::optional<uint32_t> parent) {
    Node n;
    n.key_path = std::move(key);
    n.parent = parent;
    rt.nodes.push_back(std::move(n));
    return uint32_t(rt.nodes.size() - 1);
  }
  void mount(uint32_t i) { rt.scene.insert_delayed(rt.nodes[i].id, {}, false, 0); }
  void leave(uint32_t i) { rt.scene.remove(rt.nodes[i].id); }

  // Builds the table of the specs, keeping only those whose `keep` says so, with parents and
  // ids carried over as a compaction would leave them.
  void build(const std::vector<Spec>& specs, bool keep_gone) {
    std::vector<std::optional<uint32_t>> index(specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
      const Spec& s = specs[i];
      if (s.gone && !keep_gone) continue;
      std::optional<uint32_t> parent = s.parent ? index[*s.parent] : std::nullopt;
      uint32_t at = add(s.key, parent);
      rt.nodes[at].id = i + 1;
      rt.nodes[at].key = s.key.substr(s.key.rfind('/') + 1);
      rt.nodes[at].raised = s.raised;
      index[i] = at;
      mount(at);
    }
    for (size_t i = 0; i < specs.size(); ++i)
      if (index[i] && specs[i].leaving) leave(*index[i]);
    paint::own(rt).any_raised = true;
    build_child_order(rt);
    for (size_t i = 0; i < rt.nodes.size(); ++i)
      paint::own(rt).paint_index[rt.nodes[i].id] = uint32_t(i);
  }
  void end_exits(const std::vector<Spec>& specs) {
    for (size_t i = 0; i < specs.size(); ++i)
      if (specs[i].gone) rt.scene.unmount(i + 1);
  }
};

std::map<NodeId, uint32_t> sorted(const NodeMap<uint32_t>& m) {
  return {m.begin(), m.end()};
}

TEST(Compaction, CachesAnswerAsFreshlyBuiltOnes) {
  Fresh compacted, fresh;
  compacted.build(kTable, true);
  compacted.rt.rebuild_exit_mask();
  compacted.rt.key_index.prepare(compacted.rt.nodes, compacted.rt.generation, 100);
  compacted.end_exits(kTable);
  settle::compact_nodes(compacted.rt);
  fresh.build(kTable, false);

  Core& a = compacted.rt;
  Core& b = fresh.rt;
  ASSERT_EQ(a.nodes.size(), b.nodes.size());
  for (size_t i = 0; i < a.nodes.size(); ++i) {
    EXPECT_EQ(a.nodes[i].id, b.nodes[i].id) << i;
    EXPECT_EQ(a.nodes[i].parent, b.nodes[i].parent) << i;
  }
  EXPECT_EQ(sorted(a.paint_state.paint_index), sorted(b.paint_state.paint_index));
  EXPECT_EQ(a.child_order, b.child_order);
  EXPECT_FALSE(a.exit_mask_usable());
  a.rebuild_exit_mask();
  b.rebuild_exit_mask();
  EXPECT_EQ(a.exit_cache.bits, b.exit_cache.bits);
  EXPECT_FALSE(a.key_index.usable_for(a.nodes, a.generation));
  a.key_index.prepare(a.nodes, a.generation, 100);
  b.key_index.prepare(b.nodes, b.generation, 100);
  for (const Spec& s : kTable) {
    EXPECT_EQ(a.key_index.first(a.nodes, s.key), b.key_index.first(b.nodes, s.key)) << s.key;
    std::string own = s.key.substr(s.key.rfind('/') + 1);
    EXPECT_EQ(a.key_index.first(a.nodes, own), b.key_index.first(b.nodes, own)) << own;
  }
  // Old index to new for every old node.
  std::vector<std::optional<uint64_t>> remap;
  for (const auto& p : a.settle_state.remap)
    remap.push_back(p.kept ? std::optional<uint64_t>(p.new_index) : std::nullopt);
  EXPECT_EQ(remap, (std::vector<std::optional<uint64_t>>{0, {}, {}, 1, 2, 3, 4, 5, {}}));
}

TEST(Compaction, AKeptChildOfADroppedParentBecomesARoot) {
  Fresh t;
  t.build({{"p", {}, false, true}, {"p/q", 0}, {"p/q/r", 1}}, true);
  t.end_exits({{"p", {}, false, true}, {"p/q", 0}, {"p/q/r", 1}});
  settle::compact_nodes(t.rt);
  ASSERT_EQ(t.rt.nodes.size(), 2u);
  EXPECT_EQ(t.rt.nodes[0].parent, std::nullopt);
  EXPECT_EQ(t.rt.nodes[1].parent, 0u);
}

TEST(Compaction, ADroppedNodesStateIsGoneForANodeMountedLaterWithItsId) {
  Fresh t;
  t.build(kTable, true);
  const NodeId a1 = 3;
  scroll::own(t.rt).scrolls[a1].offset_y = 40;
  scroll::own(t.rt).reveals[a1].words = {{0, 1.0}};
  scroll::own(t.rt).growth[a1] = quon::motion::GrowTrack::make(20, 0.1f);
  scroll::own(t.rt).scrolls[4].offset_y = 7;  // b's stays
  t.end_exits(kTable);
  settle::compact_nodes(t.rt);
  EXPECT_FALSE(t.rt.scroll_stage.scrolls.contains(a1));
  EXPECT_FALSE(t.rt.scroll_stage.reveals.contains(a1));
  EXPECT_FALSE(t.rt.scroll_stage.growth.contains(a1));
  EXPECT_EQ(t.rt.scroll_stage.scrolls.at(4).offset_y, 7);
}

TEST(Compaction, FlyingEntriesOfDroppedNodesGo) {
  Fresh t;
  t.build(kTable, true);
  settle::own(t.rt).flying = {{2, "root/a"}, {4, "root/b"}};
  t.end_exits(kTable);
  settle::compact_nodes(t.rt);
  ASSERT_EQ(t.rt.settle_state.flying.size(), 1u);
  EXPECT_EQ(t.rt.settle_state.flying[0].first, 4u);
}

TEST(Compaction, ADroppedNodeLeavesTheHoverChainUnlessAKeptNodeHasItsPath) {
  Fresh t;
  // a and its child go; c's key path is held by a second, kept node too.
  t.build({{"root", {}},
           {"root/a", 0, false, true},
           {"root/a/a1", 1, false, true},
           {"root/c", 0, false, true},
           {"root/c", 0}},
          true);
  input::own(t.rt).pointer.hovered = {"root", "root/a", "root/a/a1", "root/c"};
  t.end_exits({{"root", {}},
               {"root/a", 0, false, true},
               {"root/a/a1", 1, false, true},
               {"root/c", 0, false, true},
               {"root/c", 0}});
  // Only elements with a hover-change handler are told that hover ended.
  for (Node& n : t.rt.nodes)
    if (n.key_path != "root")
      n.handlers.make_mut().on_hover_change = el::handler_set::FlagAction([](States, bool, Tx&) {});
  settle::compact_nodes(t.rt);
  EXPECT_EQ(t.rt.input_state.pointer.hovered, (std::vector<std::string>{"root", "root/c"}));
  std::vector<std::pair<std::string, uint8_t>> queued;
  for (const input::Queued& q : t.rt.input_state.actions.entries) {
    EXPECT_EQ(q.kind(), input::ActionKind::HoverChange);
    queued.push_back({testing::key_of(q.action), testing::flag_of(q.action)});
  }
  EXPECT_EQ(queued,
            (std::vector<std::pair<std::string, uint8_t>>{{"root/a", 0}, {"root/a/a1", 0}}));
}

TEST(Compaction, PerKeyRecordsAndLayerCachesOfDroppedNodesGo) {
  Fresh t;
  t.build(kTable, true);
  paint::own(t.rt).line_scrolls = {{"root/a/a1", 3}, {"root/b/b1", 4}, {"gone/elsewhere", 5}};
  paint::own(t.rt).node_caches[3] = {};  // a1's
  paint::own(t.rt).node_caches[5] = {};  // b1's
  t.end_exits(kTable);
  settle::compact_nodes(t.rt);
  EXPECT_EQ(t.rt.paint_state.line_scrolls,
            (std::unordered_map<std::string, float>{{"root/b/b1", 4}}));
  EXPECT_FALSE(t.rt.paint_state.node_caches.contains(3));
  EXPECT_TRUE(t.rt.paint_state.node_caches.contains(5));

  // A table left empty keeps no per-key record.
  Fresh empty;
  empty.build({{"only", {}, false, true}}, true);
  paint::own(empty.rt).line_scrolls = {{"only", 1}};
  empty.end_exits({{"only", {}, false, true}});
  settle::compact_nodes(empty.rt);
  EXPECT_TRUE(empty.rt.nodes.empty());
  EXPECT_TRUE(empty.rt.paint_state.line_scrolls.empty());
}

}  // namespace
}  // namespace quon::runtime

namespace quon::runtime {
namespace {

TEST(Compaction, TheTablesSummaryIsThatOfTheKeptNodes) {
  // Which nodes carry a layout handler and a live rectangle cell, and whose exit ends.
  struct Case {
    const char* name;
    bool layout_gone, cell_gone;
    bool layout_used, cells_used, watchers;
  } const cases[] = {
      {"both kept", false, false, true, true, true},
      {"the layout handler goes", true, false, false, true, true},
      {"the cell goes", false, true, true, false, true},
      {"both go", true, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh t;
    const std::vector<Spec> specs = {
        {"root", {}}, {"root/l", 0, false, c.layout_gone}, {"root/c", 0, false, c.cell_gone}};
    t.build(specs, true);
    Handlers layout;
    layout.on_layout = el::handler_set::Layout([](States, quon::motion::Rect) {});
    t.rt.nodes[1].handlers = layout.to_rc();
    Handlers cell;
    cell.live_rect = std::make_shared<live::Source>();
    t.rt.nodes[2].handlers = cell.to_rc();
    apply::own(t.rt).summary.handler_slots_used = apply::own(t.rt).summary.live_rects_used = true;
    settle::own(t.rt).rect_watchers = true;
    t.end_exits(specs);
    settle::compact_nodes(t.rt);
    EXPECT_EQ(t.rt.apply_state.summary.handler_slots_used, c.layout_used);
    EXPECT_EQ(t.rt.apply_state.summary.live_rects_used, c.cells_used);
    EXPECT_EQ(t.rt.settle_state.rect_watchers, c.watchers);
  }
}

}  // namespace
}  // namespace quon::runtime
