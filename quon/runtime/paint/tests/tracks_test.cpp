// Finding nodes of the last paint by id, and starting paint tracks only where they must move.
#include "quon/runtime/paint/tracks.h"

#include <gtest/gtest.h>

#include "quon/motion/scene/scene.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace {

std::vector<Node> table(std::initializer_list<NodeId> ids) {
  std::vector<Node> nodes;
  for (NodeId id : ids) {
    Node n;
    n.id = id;
    nodes.push_back(std::move(n));
  }
  return nodes;
}

TEST(LastBuild, FollowsTheCursorAndIndexesOnTheFirstMiss) {
  struct Case {
    const char* name;
    std::vector<NodeId> last;
    std::vector<NodeId> asked;
    std::vector<std::optional<size_t>> found;
    bool indexed;  // whether the index was built
  };
  const std::vector<Case> cases = {
      {"same order", {1, 2, 3}, {1, 2, 3}, {0, 1, 2}, false},
      {"a new node in front", {1, 2, 3}, {9, 1, 2, 3}, {std::nullopt, 0, 1, 2}, true},
      {"the first node removed", {1, 2, 3, 4}, {2, 3, 4}, {1, 2, 3}, true},
      {"an unknown id keeps the cursor", {1, 2, 3}, {1, 9, 2}, {0, std::nullopt, 1}, true},
      {"duplicates: the cursor's, then the index's later one",
       {5, 5, 6},
       {5, 6, 5},
       {0, 2, 1},
       true},
  };
  for (const Case& c : cases) {
    std::vector<Node> last;
    for (NodeId id : c.last)
      last.push_back(table({id})[0]);
    LastBuild lb;
    std::vector<std::optional<size_t>> got;
    for (NodeId id : c.asked)
      got.push_back(lb.find(last, id));
    EXPECT_EQ(got, c.found) << c.name;
    EXPECT_EQ(!lb.index.empty(), c.indexed) << c.name;
  }
}

TEST(LastBuild, TheCursorJumpsPastAFoundNode) {
  const auto last = table({1, 2, 3, 4});
  LastBuild lb;
  EXPECT_EQ(lb.find(last, 3), 2u);
  EXPECT_EQ(lb.cursor, 3u);
  EXPECT_EQ(lb.find(last, 8), std::nullopt);
  EXPECT_EQ(lb.cursor, 3u);
}

class ReadyFromRest : public testing::TableTest {};

TEST_F(ReadyFromRest, StartsATrackOnlyWhenThePropertyMustMove) {
  const uint32_t i = add("button");
  mount(i);
  const NodeId id = rt.nodes[i].id;
  const auto slot = rt.scene.slot(id);
  ASSERT_TRUE(slot);
  EXPECT_FALSE(paint_tracks::ready_from_rest(rt.scene, id, quon::motion::prop::HOVER, 1, 0, 0));
  EXPECT_FALSE(rt.scene.prop_tracked(*slot, quon::motion::prop::HOVER));
  EXPECT_TRUE(paint_tracks::ready_from_rest(rt.scene, id, quon::motion::prop::HOVER, 1, 0, 1));
  EXPECT_TRUE(rt.scene.prop_tracked(*slot, quon::motion::prop::HOVER));
  EXPECT_EQ(rt.scene.get<float>(id, quon::motion::prop::HOVER), 0.0f);
  // With a track the answer is yes whatever the values.
  EXPECT_TRUE(paint_tracks::ready_from_rest(rt.scene, id, quon::motion::prop::HOVER, 1, 0, 0));
  // A node outside the scene has nothing to animate.
  EXPECT_FALSE(paint_tracks::ready_from_rest(rt.scene, 999, quon::motion::prop::PRESS, 1, 0, 1));
}

}  // namespace
}  // namespace quon::runtime::paint
