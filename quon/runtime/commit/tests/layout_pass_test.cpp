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

class LayoutPassTest : public ::testing::Test {
 protected:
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

}  // namespace
}  // namespace quon::runtime::commit
