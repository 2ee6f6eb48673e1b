// The runtime's motion queries: pending motion, moving lineages and subtrees, and the root's
// clear colour and fill state.
#include <gtest/gtest.h>

#include "quon/runtime/host/host_state.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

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
    quon::motion::GrowTrack t = quon::motion::GrowTrack::make(c.current, 0.1f);
    t.target = c.target;
    t.velocity = c.velocity;
    t.lead = c.lead;
    scroll::own(rt).growth[5] = t;
    EXPECT_EQ(motion::pending(rt), c.pending) << c.target << " " << c.velocity << " " << c.lead;
  }
}

TEST_F(Moving, ScrollViewportsPendFullyAndShowMotionVisibly) {
  uint32_t list = add("list");
  NodeId id = rt.nodes[list].id;
  EXPECT_FALSE(motion::pending(rt));
  scroll::own(rt).scrolls[id].active_frames = 1;
  EXPECT_TRUE(motion::pending(rt));
  EXPECT_TRUE(motion::lineage_moving(rt, list));
  EXPECT_FALSE(motion::subtree_moving(rt, "list"));  // a countdown alone is not visible
  scroll::own(rt).scrolls[id].active_frames = 0;
  scroll::own(rt).scrolls[id].stretch = 3;
  EXPECT_TRUE(motion::subtree_moving(rt, "list"));
}

TEST_F(Moving, SubtreesMatchWholeSegmentsAndLineagesFollowParents) {
  uint32_t list = add("list");
  uint32_t row = add("list/row1", list);
  uint32_t other = add("listing");
  scroll::own(rt).growth[rt.nodes[row].id] = quon::motion::GrowTrack::make(0, 0.1f);
  scroll::own(rt).growth[rt.nodes[row].id].retarget(30);
  EXPECT_TRUE(motion::subtree_moving(rt, "list"));
  EXPECT_TRUE(motion::subtree_moving(rt, "list/row1"));
  EXPECT_FALSE(motion::subtree_moving(rt, "listing"));
  EXPECT_FALSE(motion::subtree_moving(rt, "lis"));
  EXPECT_TRUE(motion::lineage_moving(rt, row));
  EXPECT_FALSE(motion::lineage_moving(rt, list));  // a child's motion does not move its parent
  EXPECT_FALSE(motion::lineage_moving(rt, other));
  EXPECT_FALSE(motion::lineage_moving(rt, 99));
  scroll::own(rt).stacks[rt.nodes[list].id].running = true;
  EXPECT_TRUE(motion::lineage_moving(rt, row));  // a moving parent moves the child
}

TEST_F(Moving, ClearColourAndFillStateFollowTheRoot) {
  EXPECT_EQ(motion::clear_color(rt), (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(motion::root_fill_state(rt), FillTone::Unknown);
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
    EXPECT_EQ(motion::root_fill_state(rt), c.state);
    EXPECT_EQ(motion::clear_color(rt), (std::array<float, 4>{c.fill.r, c.fill.g, c.fill.b, 1}));
  }
  rt.nodes[root].fill = {0.002f, 0.5f, 1, 0.3f};
  settle::own(rt).encode_srgb = true;
  std::array<float, 4> c = motion::clear_color(rt);
  EXPECT_NEAR(c[0], 0.02584f, 1e-5f);
  EXPECT_NEAR(c[1], 0.7354f, 1e-4f);
  EXPECT_NEAR(c[2], 1, 1e-6f);
  EXPECT_EQ(c[3], 1);
  host::own(rt).transparent = true;
  EXPECT_EQ(motion::clear_color(rt), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(motion::root_fill_state(rt), FillTone::Unknown);
}

}  // namespace
}  // namespace quon::runtime
