// Growth rows: running offsets down a list, reveals of growing rows, the list's anchor snapped to
// the placement grid, and rows whose content rides up.
#include "quon/runtime/paint/growth_rows.h"

#include <gtest/gtest.h>

namespace quon::runtime::paint::growth_rows {
namespace {

// A list node 0 with row nodes 1.., each row's children after it.
class Growth : public ::testing::Test {
 protected:
  uint32_t add(std::optional<uint32_t> parent, float height, std::string key = "") {
    heights.push_back(height);
    parents.push_back(parent);
    keys.push_back(std::move(key));
    ids.push_back(NodeId(ids.size() + 100));
    index[ids.back()] = uint32_t(ids.size() - 1);
    ends.push_back(uint32_t(ids.size()));
    for (auto p = parent; p; p = parents[*p])
      ends[*p] = uint32_t(ids.size());
    return uint32_t(ids.size() - 1);
  }
  void run(float s = 2) {
    collect(out, lists, tracks, index, {heights, parents, ends, keys}, anchors, ids, s);
  }
  void reset() {
    heights.clear();
    parents.clear();
    ends.clear();
    keys.clear();
    ids.clear();
    index.clear();
    lists.clear();
    tracks.clear();
  }
  Track settled(float h) { return Track{.height = h, .target = h}; }

  std::vector<float> heights;
  std::vector<std::optional<uint32_t>> parents;
  std::vector<uint32_t> ends;
  std::vector<std::string> keys;
  std::vector<NodeId> ids;
  NodeMap<uint32_t> index;
  std::vector<List> lists;
  NodeMap<Track> tracks;
  NodeMap<std::string> anchors;
  Tables out;
};

TEST_F(Growth, SettledRowsStackWithTheirGaps) {
  const uint32_t list = add(std::nullopt, 100);
  const uint32_t a = add(list, 10), untracked = add(list, 50), b = add(list, 20), c = add(list, 30);
  lists.push_back(
      {.node = list, .gap = 4, .trailing = 6, .rows = {ids[a], ids[untracked], ids[b], ids[c]}});
  tracks = {{ids[a], settled(10)}, {ids[b], settled(20)}, {ids[c], settled(30)}};
  run();
  EXPECT_EQ(out.offsets[a], 0);
  EXPECT_EQ(out.offsets[b], 14);
  EXPECT_EQ(out.offsets[c], 38);
  EXPECT_EQ(out.heights[list], 68 + 6);
  EXPECT_EQ(out.heights[b], 20);
  // A row without a track neither moves nor advances the sum.
  EXPECT_EQ(out.offsets[untracked], 0);
  EXPECT_EQ(out.heights[untracked], -1);
  EXPECT_EQ(out.reveals[a], -1);
}

TEST_F(Growth, TheListAnchorIsSnappedAndRowAnchorsOffsetTheirRow) {
  const uint32_t list = add(std::nullopt, 100);
  const uint32_t a = add(list, 10), b = add(list, 10);
  lists.push_back({.node = list,
                   .anchor = 0.3f,
                   .rows = {ids[a], ids[b]},
                   .row_anchors = {{ids[b], 5}},
                   .shifts = {{ids[a], 2}}});
  tracks = {{ids[a], settled(10)}, {ids[b], settled(10)}};
  run(2);
  EXPECT_EQ(out.offsets[list], 38.0f / 128);  // round(0.3 * 128) / 128
  // y starts at base - a; each row is placed at y - (d - a), plus its extra shift.
  EXPECT_FLOAT_EQ(out.offsets[a], -0.3f + 0.3f + 2);
  EXPECT_FLOAT_EQ(out.offsets[b], (-0.3f + 10) - (5 - 0.3f));
}

TEST_F(Growth, RevealsOfGrowingShrinkingAndGuardedRows) {
  struct Case {
    const char* name;
    Spec spec;
    Track track;
    float laid;
    float want;
  };
  const Spec reveal{.reveal_cap = 8, .reveal_rows = true};
  const Spec guarded{.reveal_cap = 8, .reveal_rows = true, .guard_marked_rows = true};
  const Case cases[] = {
      {"growing, reveal rows", reveal, {.height = 5, .target = 20}, 20, 0},
      {"growing, no reveal rows", {}, {.height = 5, .target = 20}, 20, -1},
      {"settled", reveal, {.height = 20, .target = 20}, 20, -1},
      {"lifted", reveal, {.height = 20, .target = 20, .lift = 3}, 20, 3},
      {"overflow capped", reveal, {.height = 20, .target = 20, .marker_a = true}, 50, 8},
      {"overflow under the cap", reveal, {.height = 20, .target = 20, .marker_a = true}, 25, 5},
      {"marked row under the guard",
       guarded,
       {.height = 5, .target = 20, .marker_b = true},
       20,
       -1},
      {"shrinking with a kind", reveal, {.height = 30, .target = 20, .kind = 1}, 20, 0},
      {"shrinking without a kind", reveal, {.height = 30, .target = 20}, 20, -1},
  };
  for (const Case& c : cases) {
    reset();
    const uint32_t list = add(std::nullopt, 100);
    const uint32_t r = add(list, c.laid);
    lists.push_back({.node = list, .spec = c.spec, .rows = {ids[r]}});
    tracks = {{ids[r], c.track}};
    run();
    EXPECT_EQ(out.reveals[r], c.want) << c.name;
  }
}

TEST_F(Growth, ARowMeasuredTallerThanItsHeightRevealsTheCap) {
  const uint32_t list = add(std::nullopt, 100);
  const uint32_t r = add(list, 30);
  lists.push_back({.node = list,
                   .spec = {.reveal_cap = 8, .reveal_rows = true},
                   .rows = {ids[r]},
                   .measured = {ids[r]}});
  tracks = {{ids[r], settled(20)}};
  run();
  EXPECT_EQ(out.reveals[r], 8);
}

TEST_F(Growth, RidingRowsMoveTheirChildrenButNotTheirAnchor) {
  const uint32_t list = add(std::nullopt, 100);
  const uint32_t row = add(list, 40);
  const uint32_t child = add(row, 10), pinned = add(row, 10, "pin"), grandchild = add(child, 5);
  const uint32_t still = add(list, 10);
  lists.push_back({.node = list, .rows = {ids[row], ids[still]}});
  tracks = {
      {ids[row], {.height = 40, .target = 40, .ride_kind = 1, .ride_base = -28, .ride_factor = 1}},
      {ids[still],
       {.height = 10, .target = 10, .ride_kind = 1, .ride_base = -10, .ride_factor = 1}}};
  anchors = {{ids[row], "pin"}, {ids[still], "gone"}};
  run();
  ASSERT_EQ(out.riding.size(), 1u);
  EXPECT_EQ(out.riding[0], (std::pair<uint32_t, float>{row, 12}));
  EXPECT_EQ(out.offsets[child], -12);
  EXPECT_EQ(out.offsets[pinned], 0);  // moved up with the row, then back down
  EXPECT_EQ(out.offsets[grandchild], 0);
  // The anchor of the row that does not ride is released.
  EXPECT_EQ(anchors.size(), 1u);
  EXPECT_TRUE(anchors.contains(ids[row]));
}

}  // namespace
}  // namespace quon::runtime::paint::growth_rows
