// The layout store's registration: slots found by id, what counts as changed or touched,
// released and reused slots, and compaction.
#include "quon/runtime/commit/layout_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quon::runtime::commit {
namespace {

// Puts one measured size into a cache, so that a test can see whether it survives.
void fill(CompactCache& cache) {
  layout::engine::LayoutInput in;
  in.run_mode = layout::engine::RunMode::ComputeSize;
  cache.store(in, layout::engine::LayoutOutput::from_size({10, 10}));
}

struct Tree {
  NodeId id;
  std::vector<Tree> kids;
  float width = 10;
  bool leaf = false;
  uint64_t text_key = 0;
  bool force = false;
};

class LayoutStoreTest : public ::testing::Test {
 protected:
  // One commit: reset, register the tree children first, release orphans, clear the marks.
  struct Registered {
    NodeMap<std::pair<SlotId, bool>> result;
  };
  Registered commit(const Tree& root, bool finish = true) {
    store.reset();
    Registered out;
    uint32_t next = 0;
    table.clear();
    register_node(root, next, out);
    store.release_orphans(retained);
    if (finish) {
      SlotId none = kNoSlot;
      store.compact(none, table);
    }
    retained = table;
    return out;
  }
  std::pair<SlotId, bool> register_node(const Tree& t, uint32_t& next, Registered& out) {
    const uint32_t index = next++;
    table.emplace_back().id = t.id;
    const size_t mark = store.pending.size();
    bool changed = false;
    for (const Tree& k : t.kids) {
      const auto [slot, ch] = register_node(k, next, out);
      store.pending.push_back(slot);
      changed |= ch;
    }
    layout::CompactStyle style;
    style.width = t.width;
    style.kinds = uint16_t((style.kinds & ~3u) | layout::CompactStyle::kPoints);
    const auto r = store.set_style(t.id, index, style, t.leaf, t.text_key, t.force, mark, changed);
    table[index].layout_slot = r.first;
    out.result[t.id] = r;
    return r;
  }
  bool touched(SlotId s) const { return (store.heads[s].child_info & RetainedSlot::kTouched) != 0; }
  // Every hint, right, stale or out of range, gives the index's answer for every id.
  void expect_hints_agree(NodeId max_id) const {
    for (NodeId id = 1; id <= max_id; ++id) {
      const auto at = store.index.find(id);
      const SlotId want = at == store.index.end() ? kNoSlot : at->second;
      for (SlotId hint = 0; hint <= store.slots.size(); ++hint)
        EXPECT_EQ(store.slot_of(id, hint), want) << "id " << id << " hint " << hint;
      EXPECT_EQ(store.slot_of(id, kNoSlot), want) << "id " << id;
    }
  }

  LayoutStore store;
  std::vector<Node> table, retained;
};

Tree sample() {
  return Tree{1, {Tree{2, {Tree{3, {}, 10, true, 77}}}, Tree{4, {}}}};
}

TEST_F(LayoutStoreTest, UnchangedNodesKeepTheirSlotsAndCaches) {
  const auto first = commit(sample());
  for (const auto& [id, r] : first.result)
    EXPECT_TRUE(r.second) << id;
  for (auto& s : store.slots)
    fill(s.cache);
  const auto second = commit(sample(), false);
  for (const auto& [id, r] : second.result) {
    EXPECT_EQ(r.first, first.result.at(id).first) << id;
    EXPECT_FALSE(r.second) << id;
    EXPECT_EQ(store.slots[r.first].cache.empty(), false) << id;
    EXPECT_FALSE(touched(r.first)) << id;
  }
  EXPECT_TRUE(store.touched.empty());
  EXPECT_EQ(store.children_of(first.result.at(1).first).size(), 2u);
}

TEST_F(LayoutStoreTest, ChangesMarkTheNodeAndItsAncestorsChanged) {
  const struct {
    const char* what;
    Tree tree;
    std::vector<NodeId> changed;
    std::vector<NodeId> touched;
    std::vector<NodeId> own;     // changed themselves, not only below
    std::vector<NodeId> styled;  // with a style their parent reads changed
  } cases[] = {
      {"leaf text key",
       Tree{1, {Tree{2, {Tree{3, {}, 10, true, 78}}}, Tree{4, {}}}},
       {1, 2, 3},
       {3},
       {3},
       {}},
      {"forced leaf",
       Tree{1, {Tree{2, {Tree{3, {}, 10, true, 77, true}}}, Tree{4, {}}}},
       {1, 2, 3},
       {3},
       {3},
       {}},
      {"style",
       Tree{1, {Tree{2, {Tree{3, {}, 10, true, 77}}}, Tree{4, {}, 20}}},
       {1, 4},
       {4},
       {4},
       {4}},
      {"child removed", Tree{1, {Tree{2, {}}, Tree{4, {}}}}, {1, 2}, {2}, {2}, {}},
      {"children reordered",
       Tree{1, {Tree{4, {}}, Tree{2, {Tree{3, {}, 10, true, 77}}}}},
       {1},
       {1},
       {1},
       {}},
      {"leaf becomes a box",
       Tree{1, {Tree{2, {Tree{3, {}, 10, false, 0}}}, Tree{4, {}}}},
       {1, 2, 3},
       {3},
       {3},
       {3}},
  };
  for (const auto& c : cases) {
    store = LayoutStore();
    retained.clear();
    commit(sample());
    for (auto& s : store.slots)
      fill(s.cache);
    const auto r = commit(c.tree, false);
    for (const auto& [id, res] : r.result) {
      const bool want_changed = std::ranges::count(c.changed, id) > 0;
      const bool want_touched = std::ranges::count(c.touched, id) > 0;
      EXPECT_EQ(res.second, want_changed) << c.what << " " << id;
      // A changed slot's cache answers nothing but keeps its entries for the layout to ask
      // again; the stale list names the changed slots, children first.
      const CompactCache& cache = store.slots[res.first].cache;
      EXPECT_EQ(cache.stale(), want_changed) << c.what << " " << id;
      EXPECT_FALSE(cache.empty()) << c.what << " " << id;
      EXPECT_EQ(cache.own_change(), std::ranges::count(c.own, id) > 0) << c.what << " " << id;
      EXPECT_EQ(cache.style_change(), std::ranges::count(c.styled, id) > 0) << c.what << " " << id;
      EXPECT_EQ(std::ranges::count(store.stale, res.first) > 0, want_changed)
          << c.what << " " << id;
      EXPECT_EQ(touched(res.first), want_touched) << c.what << " " << id;
    }
    ASSERT_FALSE(store.stale.empty()) << c.what;
    EXPECT_EQ(store.stale.back(), r.result.at(1).first) << c.what;
  }
}

TEST_F(LayoutStoreTest, ReleasedSlotsAreReusedLastInFirstOutAndLeaveNoStaleSlot) {
  commit(Tree{1, {Tree{2, {}}, Tree{3, {}}}});
  const SlotId slot2 = retained[1].layout_slot, slot3 = retained[2].layout_slot;
  std::vector<Node> before = retained;
  store.reset();
  retained = before;
  // Only the root stays: 2 and 3 are orphans, released in the map's order.
  table.clear();
  uint32_t next = 0;
  Registered out;
  register_node(Tree{1, {}}, next, out);
  store.release_orphans(retained);
  EXPECT_EQ(store.free_slots.size(), 2u);
  EXPECT_EQ(retained[1].layout_slot, kNoSlot);
  EXPECT_EQ(retained[2].layout_slot, kNoSlot);
  EXPECT_EQ(retained[0].layout_slot, out.result.at(1).first);
  const SlotId last_released = store.free_slots.back();
  EXPECT_TRUE(last_released == slot2 || last_released == slot3);
  const auto fresh =
      store.set_style(9, 1, layout::CompactStyle(), false, 0, false, store.pending.size(), false);
  EXPECT_EQ(fresh.first, last_released);
  EXPECT_TRUE(fresh.second);
}

TEST_F(LayoutStoreTest, CompactionRenumbersOnlyASparseTable) {
  Tree big{1, {}};
  for (NodeId id = 2; id <= 200; ++id)
    big.kids.push_back(Tree{id, {}});
  commit(big);
  Tree half{1, {}};
  for (NodeId id = 2; id <= 100; ++id)
    half.kids.push_back(Tree{id, {}});
  commit(half);
  EXPECT_EQ(store.free_slots.size(), 100u);
  EXPECT_EQ(store.index.size(), 100u);
  EXPECT_GE(store.slots.capacity(), 200u);  // 100 live of at least 200: not sparse enough yet

  Tree few{1, {}};
  for (NodeId id = 2; id <= 40; ++id)
    few.kids.push_back(Tree{id, {}});
  commit(few);
  ASSERT_EQ(store.index.size(), 40u);
  EXPECT_EQ(store.slots.size(), 40u);
  EXPECT_TRUE(store.free_slots.empty());
  std::vector<bool> seen(40, false);
  for (const Node& n : table) {
    ASSERT_LT(n.layout_slot, 40u);
    EXPECT_EQ(store.index.at(n.id), n.layout_slot);
    EXPECT_EQ(store.owners[n.layout_slot], uint32_t(&n - table.data()));
    seen[n.layout_slot] = true;
  }
  EXPECT_EQ(std::ranges::count(seen, true), 40);
  // The root's children were renumbered with it.
  for (SlotId c : store.children_of(store.index.at(1)))
    EXPECT_LT(c, 40u);
}

TEST_F(LayoutStoreTest, MarkAllDirtyClearsEveryCache) {
  commit(sample());
  for (auto& s : store.slots)
    fill(s.cache);
  store.mark_all_dirty();
  for (const auto& s : store.slots)
    EXPECT_TRUE(s.cache.empty());
}

TEST_F(LayoutStoreTest, KeptSlotCarriesItsChildrenOver) {
  commit(sample());
  const SlotId two = store.index.at(2);
  store.reset();
  store.keep_slot(two, 5);
  EXPECT_EQ(store.owners[two], 5u);
  EXPECT_EQ(store.claimed_count, 1u);
  ASSERT_EQ(store.children_of(two).size(), 1u);
  EXPECT_EQ(store.children_of(two)[0], store.index.at(3));
}

TEST_F(LayoutStoreTest, RebindMovesSlotsToNewIdsAndReleasesTheirFormerHolder) {
  commit(sample());
  const SlotId two = store.index.at(2), three = store.index.at(3), four = store.index.at(4);
  // The subtree of 2 moved to new ids 4 and 9; 4's own slot must not survive under its id.
  store.reset();
  const std::vector<NodeId> fresh_ids{4, 9};
  store.rebind_ids(std::span(retained).subspan(1, 2), fresh_ids, 7);
  EXPECT_FALSE(store.index.contains(2));
  EXPECT_FALSE(store.index.contains(3));
  EXPECT_EQ(store.index.at(4), two);
  EXPECT_EQ(store.index.at(9), three);
  EXPECT_EQ(store.owners[two], 7u);
  EXPECT_EQ(store.owners[three], 8u);
  EXPECT_NE(std::find(store.free_slots.begin(), store.free_slots.end(), four),
            store.free_slots.end());
  ASSERT_EQ(store.children_of(two).size(), 1u);
  EXPECT_EQ(store.children_of(two)[0], three);
}

TEST_F(LayoutStoreTest, SlotHintsNeverDisagreeWithTheIndex) {
  commit(sample());
  expect_hints_agree(10);
  // 2's subtree moves to ids 4 and 9, releasing 4's former slot.
  store.reset();
  const std::vector<NodeId> fresh_ids{4, 9};
  store.rebind_ids(std::span(retained).subspan(1, 2), fresh_ids, 1);
  expect_hints_agree(10);
  // Node 1 alone claims nothing it had before: the rest are released, then 5 takes a slot.
  commit(Tree{1, {Tree{5, {}}}});
  expect_hints_agree(10);
  // A sparse table is renumbered: hints from before compaction are stale.
  Tree big{1, {}};
  for (NodeId id = 2; id <= 120; ++id)
    big.kids.push_back(Tree{id, {}});
  commit(big);
  commit(Tree{1, {Tree{7, {}}, Tree{100, {}}}});
  expect_hints_agree(130);
  // The next commit, given every retained record's slot as its hint, keeps those slots.
  for (const Node& n : retained)
    EXPECT_EQ(store.slot_of(n.id, n.layout_slot), n.layout_slot);
}

}  // namespace
}  // namespace quon::runtime::commit
