// Flatten into the layout store and lay out: only changed subtrees are computed again, and a
// full relayout gives the same boxes.
#include "quon/runtime/commit/layout_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/runtime/commit/flatten.h"

namespace quon::runtime::commit {
namespace {

El view(int rows, int wide_row, float wide) {
  El list = el::col().key("list").w_full();
  for (int r = 0; r < rows; ++r) {
    El row = el::row().key("r" + std::to_string(r)).h(20).gap(4);
    row = std::move(row).child(el::row().w(r == wide_row ? wide : 30).h(10));
    row = std::move(row).child(el::row().w(50).h(12));
    list = std::move(list).child(std::move(row));
  }
  return el::col().key("root").size(400, 300).padding(8).child(std::move(list));
}

// One runtime's commit state: flatten into the store, lay out, compact.
struct Session {
  LayoutCounts commit(El root) {
    std::vector<Node> fresh;
    const auto r =
        flatten::flatten_tree(std::move(root), 2, table, ids, id_index, fresh, state, &store);
    table = std::move(fresh);
    const LayoutCounts counts = compute_layout(store, r.slot, 400, 300, table, table.size());
    SlotId none = kNoSlot;
    store.compact(none, table);
    return counts;
  }
  std::vector<std::array<float, 4>> boxes() const {
    std::vector<std::array<float, 4>> out;
    for (const Node& n : table)
      out.push_back(n.placed);
    return out;
  }

  PathIds ids;
  NodeMap<uint32_t> id_index;
  flatten::State state;
  LayoutStore store;
  std::vector<Node> table;
};

class LayoutPassTest : public ::testing::Test, public Session {};

TEST_F(LayoutPassTest, PlacesNodesInWindowPoints) {
  commit(view(3, -1, 0));
  const Node& row1 = table[id_index.at(ids.path_ids.at("root/list/r1"))];
  EXPECT_EQ(row1.placed, (std::array<float, 4>{8, 28, 384, 20}));
  const Node& second = table[id_index.at(ids.path_ids.at("root/list/r1/#1"))];
  EXPECT_EQ(second.placed, (std::array<float, 4>{8 + 30 + 4, 28, 50, 12}));
  EXPECT_EQ(table[0].content_inset, (std::array<float, 4>{8, 8, 8, 8}));
}

TEST_F(LayoutPassTest, OnlyTheChangedSubtreeIsComputedAgain) {
  const LayoutCounts cold = commit(view(50, -1, 0));
  const auto before = boxes();
  const LayoutCounts same = commit(view(50, -1, 0));
  EXPECT_EQ(same.computed, 0u);
  EXPECT_EQ(boxes(), before);

  const LayoutCounts one = commit(view(50, 7, 60));
  // The changed leaf, its row and their ancestors; never every row.
  EXPECT_GT(one.computed, 0u);
  EXPECT_LT(one.computed * 10, cold.computed);
  const auto changed = boxes();
  EXPECT_EQ(changed[id_index.at(ids.path_ids.at("root/list/r7/#1"))][0], 8 + 60 + 4);

  store.mark_all_dirty();
  const LayoutCounts full =
      compute_layout(store, table[0].layout_slot, 400, 300, table, table.size());
  EXPECT_GE(full.computed, cold.computed);
  EXPECT_EQ(boxes(), changed);
}

TEST_F(LayoutPassTest, VanishedNodesLoseTheirSlotsAndNewOnesGetFreshOnes) {
  commit(view(5, -1, 0));
  const size_t live = store.index.size();
  commit(view(3, -1, 0));
  EXPECT_EQ(store.index.size(), live - 2 * 3);
  for (const Node& n : table)
    EXPECT_EQ(store.index.at(n.id), n.layout_slot);
}

// Installs the new table the way apply does: the new nodes, then the old nodes that vanished,
// reparented into the installed table.
NodeTable install(std::vector<Node> fresh, std::vector<Node>& old,
                  const NodeMap<uint32_t>& id_index) {
  NodeTable t;
  t.live = fresh.size();
  t.nodes = std::move(fresh);
  NodeMap<uint32_t> leaving_at;
  for (Node& n : old) {
    if (id_index.contains(n.id)) continue;
    std::optional<uint32_t> parent;
    if (n.parent) {
      const NodeId pid = old[*n.parent].id;
      parent = id_index.contains(pid) ? id_index.at(pid) : leaving_at.at(pid);
    }
    leaving_at[n.id] = uint32_t(t.nodes.size());
    t.nodes.push_back(std::move(n));
    t.nodes.back().parent = parent;
  }
  return t;
}

TEST_F(LayoutPassTest, LayoutOnlyPassOverLeavingNodesEqualsAFullCommit) {
  commit(view(5, -1, 0));
  std::vector<Node> fresh;
  flatten::flatten_tree(view(3, 1, 70), 2, table, ids, id_index, fresh, state, &store);
  NodeTable installed = install(std::move(fresh), table, id_index);
  ASSERT_EQ(installed.nodes.size() - installed.live, 2u * 3);
  std::vector<std::array<float, 4>> leaving_boxes;
  for (size_t i = installed.live; i < installed.nodes.size(); ++i) {
    EXPECT_EQ(installed.nodes[i].layout_slot, kNoSlot);
    leaving_boxes.push_back(installed.nodes[i].placed);
  }

  // The same view committed in full from nothing.
  Session reference;
  reference.commit(view(3, 1, 70));

  const auto check = [&](const NodeTable& t) {
    ASSERT_EQ(t.live, reference.table.size());
    for (size_t i = 0; i < t.live; ++i) {
      EXPECT_EQ(t.nodes[i].id, reference.table[i].id);
      EXPECT_EQ(t.nodes[i].placed, reference.table[i].placed) << t.nodes[i].key_path;
    }
    // The leaving nodes stay behind the new ones, unplaced and without a slot.
    for (size_t i = t.live; i < t.nodes.size(); ++i) {
      EXPECT_EQ(t.nodes[i].layout_slot, kNoSlot);
      EXPECT_EQ(t.nodes[i].placed, leaving_boxes[i - t.live]);
      EXPECT_FALSE(store.index.contains(t.nodes[i].id));
    }
  };
  std::vector<std::array<float, 4>> before;
  for (const Node& n : installed.nodes)
    before.push_back(n.placed);
  NodeTable passed = layout_pass(store, installed, {400, 300, false});
  check(passed);
  ASSERT_EQ(passed.nodes.size(), installed.nodes.size());
  for (size_t i = 0; i < installed.nodes.size(); ++i) {
    EXPECT_TRUE(installed.nodes[i].moved_out);
    EXPECT_EQ(installed.nodes[i].placed, before[i]);
    EXPECT_EQ(installed.nodes[i].id, passed.nodes[i].id);
    EXPECT_EQ(installed.nodes[i].role, "group");
  }

  // New rows take the released slots while the leaving nodes are still installed; another
  // layout-only pass still never reads those slots for them.
  SlotId none = kNoSlot;
  store.compact(none, passed.nodes);
  std::vector<Node> next;
  flatten::flatten_tree(view(5, 1, 70), 2, std::span<Node>(passed.nodes.data(), passed.live), ids,
                        id_index, next, state, &store);
  const size_t live = next.size();
  for (size_t i = passed.live; i < passed.nodes.size(); ++i)
    next.push_back(std::move(passed.nodes[i]));
  NodeTable regrown{std::move(next), live};
  NodeTable again = layout_pass(store, regrown, {400, 300, false});
  reference.commit(view(5, 1, 70));
  for (size_t i = 0; i < again.live; ++i)
    EXPECT_EQ(again.nodes[i].placed, reference.table[i].placed) << again.nodes[i].key_path;
  for (size_t i = again.live; i < again.nodes.size(); ++i) {
    EXPECT_EQ(again.nodes[i].layout_slot, kNoSlot);
    EXPECT_EQ(again.nodes[i].placed, leaving_boxes[i - again.live]);
  }
}

TEST_F(LayoutPassTest, RootFollowsTheViewport) {
  commit(view(3, -1, 0));
  NodeTable installed{std::move(table), 0};
  installed.live = installed.nodes.size();
  NodeTable wide = layout_pass(store, installed, {600, 500, false});
  EXPECT_EQ(wide.nodes[0].placed, (std::array<float, 4>{0, 0, 600, 500}));
  NodeTable tall = layout_pass(store, wide, {600, 500, true});
  // Padding 8 twice and three rows of 20 points.
  EXPECT_EQ(tall.nodes[0].placed, (std::array<float, 4>{0, 0, 600, 16 + 60}));
}

}  // namespace
}  // namespace quon::runtime::commit
