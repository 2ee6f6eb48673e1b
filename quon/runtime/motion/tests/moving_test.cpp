// The runtime's motion queries: pending motion, moving lineages and subtrees, and the root's
// clear colour and fill state.
#include <gtest/gtest.h>

#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/tests/fixture.h"

namespace quon::runtime {
namespace {

class Moving : public testing::TableTest {};

TEST_F(Moving, GrowthTracksCountOnlyOutsideTheirSettleBounds) {
  struct Case {
    float current, target, velocity, lead;
    bool pending;
  };
  const Case cases[] = {
      {100, 100.0078f, 0.4f, 0.005f, false}, {100, 100.0078f, 0.51f, 0.005f, true},
      {100, 100.0079f, 0, 0, true},          {100, 100, 0, 0.011f, true},
      {100, 100, -0.5f, 0.01f, false},
  };
  for (const Case& c : cases) {
    motion::GrowTrack t = motion::GrowTrack::make(c.current, 0.1f);
    t.target = c.target;
    t.velocity = c.velocity;
    t.lead = c.lead;
    rt.settle_state.growth[5] = t;
    EXPECT_EQ(rt.motion_pending(), c.pending) << c.target << " " << c.velocity << " " << c.lead;
  }
}

TEST_F(Moving, ScrollViewportsPendFullyAndShowMotionVisibly) {
  uint32_t list = add("list");
  NodeId id = rt.nodes[list].id;
  EXPECT_FALSE(rt.motion_pending());
  rt.scroll_stage.scrolls[id].settle_countdown = 1;
  EXPECT_TRUE(rt.motion_pending());
  EXPECT_TRUE(rt.lineage_moving(list));
  EXPECT_FALSE(rt.subtree_moving("list"));  // a countdown alone is not visible
  rt.scroll_stage.scrolls[id].settle_countdown = 0;
  rt.scroll_stage.scrolls[id].stretch = 3;
  EXPECT_TRUE(rt.subtree_moving("list"));
}

TEST_F(Moving, SubtreesMatchWholeSegmentsAndLineagesFollowParents) {
  uint32_t list = add("list");
  uint32_t row = add("list/row1", list);
  uint32_t other = add("listing");
  rt.settle_state.growth[rt.nodes[row].id] = motion::GrowTrack::make(0, 0.1f);
  rt.settle_state.growth[rt.nodes[row].id].retarget(30);
  EXPECT_TRUE(rt.subtree_moving("list"));
  EXPECT_TRUE(rt.subtree_moving("list/row1"));
  EXPECT_FALSE(rt.subtree_moving("listing"));
  EXPECT_FALSE(rt.subtree_moving("lis"));
  EXPECT_TRUE(rt.lineage_moving(row));
  EXPECT_FALSE(rt.lineage_moving(list));  // a child's motion does not move its parent
  EXPECT_FALSE(rt.lineage_moving(other));
  EXPECT_FALSE(rt.lineage_moving(99));
  rt.scroll_stage.stacks[rt.nodes[list].id].moving = true;
  EXPECT_TRUE(rt.lineage_moving(row));  // a moving parent moves the child
}

TEST_F(Moving, ClearColourAndFillStateFollowTheRoot) {
  EXPECT_EQ(rt.clear_color(), (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(rt.root_fill_state(), FillTone::Unknown);
  uint32_t root = add("root");
  struct Case {
    Color fill;
    FillTone state;
  };
  const Case cases[] = {
      {{1, 1, 1, 0.4f}, FillTone::Unknown},
      {{0.1f, 0.1f, 0.1f, 1}, FillTone::Dark},
      {{0.5f, 0.5f, 0.5f, 1}, FillTone::Light},
  };
  for (const Case& c : cases) {
    rt.nodes[root].fill = c.fill;
    EXPECT_EQ(rt.root_fill_state(), c.state);
    EXPECT_EQ(rt.clear_color(), (std::array<float, 4>{c.fill.r, c.fill.g, c.fill.b, 1}));
  }
  rt.nodes[root].fill = {0.002f, 0.5f, 1, 0.3f};
  rt.settle_state.encode_srgb = true;
  std::array<float, 4> c = rt.clear_color();
  EXPECT_NEAR(c[0], 0.02584f, 1e-5f);
  EXPECT_NEAR(c[1], 0.7354f, 1e-4f);
  EXPECT_NEAR(c[2], 1, 1e-6f);
  EXPECT_EQ(c[3], 1);
  rt.settle_state.transparent = true;
  EXPECT_EQ(rt.clear_color(), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(rt.root_fill_state(), FillTone::Unknown);
}

}  // namespace
}  // namespace quon::runtime
