// The exit mask: which nodes are inside a leaving subtree, and when its bits may be read.
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

class ExitMask : public testing::TableTest {
 protected:
  // root ─ a ─ a1
  //      └ b ─ b1
  void build() {
    root = add("root");
    a = add("root/a", root);
    a1 = add("root/a/x", a);
    b = add("root/b", root);
    b1 = add("root/b/y", b);
    for (uint32_t i = 0; i < rt.nodes.size(); ++i)
      mount(i);
  }
  std::vector<bool> answers() const {
    std::vector<bool> out;
    for (uint32_t i = 0; i < rt.nodes.size(); ++i)
      out.push_back(rt.in_exiting_subtree(i));
    return out;
  }
  uint32_t root = 0, a = 0, a1 = 0, b = 0, b1 = 0;
};

TEST_F(ExitMask, ALeavingParentMarksItsSubtreeButNotItsSiblings) {
  build();
  leave(a);
  rt.rebuild_exit_mask();
  EXPECT_TRUE(rt.exit_mask_usable());
  EXPECT_EQ(rt.exit_cache.bits, (std::vector<bool>{false, true, true, false, false}));
  EXPECT_EQ(answers(), rt.exit_cache.bits);
}

TEST_F(ExitMask, ALeavingLeafMarksOnlyItself) {
  build();
  leave(b1);
  rt.rebuild_exit_mask();
  EXPECT_EQ(rt.exit_cache.bits, (std::vector<bool>{false, false, false, false, true}));
}

// The mask against the walk of every node's ancestors while exits start, end and are undone.
TEST_F(ExitMask, FollowsExitsAsTheyStartAndEnd) {
  build();
  const auto come_back = [&](uint32_t i) { rt.scene.insert_delayed(rt.nodes[i].id, {}, false, 0); };
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"none leaving", [] {}},
      {"a leaves", [&] { leave(a); }},
      {"a comes back", [&] { come_back(a); }},
      {"b1 leaves", [&] { leave(b1); }},
      {"b1 is removed", [&] { rt.scene.remove_now(*rt.scene.slot(rt.nodes[b1].id)); }},
  };
  for (const auto& [name, step] : steps) {
    step();
    rt.exit_cache.valid = false;  // answered by walking each node's ancestors
    const std::vector<bool> walked = answers();
    rt.rebuild_exit_mask();
    EXPECT_EQ(rt.exit_cache.bits, walked) << name;
  }
  EXPECT_EQ(rt.exit_cache.bits, std::vector<bool>(rt.nodes.size(), false));
}

TEST_F(ExitMask, AParentStoredAfterItsChildIsWalked) {
  const uint32_t child = add("late/child");
  const uint32_t parent = add("late");
  rt.nodes[child].parent = parent;
  mount(child);
  mount(parent);
  leave(parent);
  rt.rebuild_exit_mask();
  EXPECT_EQ(rt.exit_cache.bits, (std::vector<bool>{true, true}));
}

TEST_F(ExitMask, ACommitThatMovesNodesMakesTheOldBitsUnusable) {
  build();
  leave(a);
  rt.rebuild_exit_mask();
  ASSERT_TRUE(rt.in_exiting_subtree(a));

  // The commit puts a new node first, so every old node moves one place down.
  Node fresh;
  fresh.key_path = "root/new";
  fresh.id = 100;
  rt.nodes.insert(rt.nodes.begin(), std::move(fresh));
  for (auto& n : rt.nodes) {
    if (n.parent) ++*n.parent;
  }
  rt.nodes[0].parent = 1;
  rt.generation += 1;
  rt.exit_cache.bits.resize(rt.nodes.size());  // same length, stale generation

  EXPECT_FALSE(rt.exit_mask_usable());
  // Walked answers follow the new positions: a is now at 2, its child at 3.
  EXPECT_EQ(answers(), (std::vector<bool>{false, false, true, true, false, false}));

  rt.rebuild_exit_mask();
  EXPECT_TRUE(rt.exit_mask_usable());
  EXPECT_EQ(rt.exit_cache.generation, rt.generation);
  EXPECT_EQ(rt.exit_cache.bits, (std::vector<bool>{false, false, true, true, false, false}));
}

TEST_F(ExitMask, AUsableMaskIsReadWithoutAskingTheScene) {
  build();
  rt.rebuild_exit_mask();
  leave(b);  // not yet seen: the mask of this generation still says no
  EXPECT_FALSE(rt.in_exiting_subtree(b1));
  rt.generation += 1;
  EXPECT_TRUE(rt.in_exiting_subtree(b1));
}

TEST_F(ExitMask, IsRebuiltForACompactedTable) {
  build();
  leave(b);
  rt.rebuild_exit_mask();
  rt.nodes.resize(3);  // compaction dropped b and b1
  rt.exit_cache.valid = false;
  rt.rebuild_exit_mask();
  EXPECT_TRUE(rt.exit_mask_usable());
  EXPECT_EQ(rt.exit_cache.bits.size(), 3u);
}

TEST_F(ExitMask, AnEmptyTableGivesAnEmptyValidMask) {
  rt.rebuild_exit_mask();
  EXPECT_TRUE(rt.exit_cache.valid);
  EXPECT_TRUE(rt.exit_cache.bits.empty());
  EXPECT_TRUE(rt.exit_mask_usable());
}

}  // namespace
}  // namespace quon::runtime
