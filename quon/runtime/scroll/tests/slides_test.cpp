// Growth stacks and content slides through the content-slide step over a small table: a stack
// of two rows inside a viewport.
#include <gtest/gtest.h>

#include <cmath>

#include "quon/motion/spring.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::scroll {
namespace slides_test {
namespace {

constexpr float kStep = 1.0f / 240;
const element::GrowthSpec kGrowth{.spring_duration = 0.3f};

class Slides : public testing::TableTest {
 protected:
  Slides() {
    view = add("list");
    stack_node = add("list/stack", view);
    a = add("list/stack/a", stack_node);
    b = add("list/stack/b", stack_node);
    cold(view).scroll_viewport = 0;
    cold(view).scroll_mode = element::ScrollAxes::Vertical;
    cold(stack_node).growth = kGrowth;
    for (uint32_t i : {view, stack_node, a, b}) {
      mount(i);
      paint::own(rt).paint_index[rt.nodes[i].id] = i;
    }
    stack().rows = {id(a), id(b)};
    track(a) = quon::motion::GrowTrack::make(40, 0);
    track(b) = quon::motion::GrowTrack::make(40, 0);
  }
  NodeId id(uint32_t i) const { return rt.nodes[i].id; }
  Stack& stack() { return scroll::own(rt).stacks[id(stack_node)]; }
  quon::motion::GrowTrack& track(uint32_t i) { return scroll::own(rt).growth[id(i)]; }
  ContentSlides& slides() { return stack().slides; }
  uint32_t view = 0, stack_node = 0, a = 0, b = 0;
};

TEST_F(Slides, AMoveAgainstARowsGrowthIsHeldAndShrinksWithIt) {
  track(a).retarget(80);  // a grows from 40 to 80
  struct Case {
    const char* name;
    float moved;
    float shown;
  };
  const Case cases[] = {{"against the growth", -20, 0}, {"along it", 20, 20}};
  for (const Case& c : cases) {
    slides().list.clear();
    EXPECT_EQ(slides().follow(id(b), id(a), track(a), c.moved), c.shown) << c.name;
  }
  ASSERT_EQ(slides().list.size(), 0u) << "a move along the growth is shown whole";
  slides().follow(id(b), id(a), track(a), -20);
  ASSERT_EQ(slides().list.size(), 1u);
  // A second move of the node adds the held offset to the new one.
  EXPECT_EQ(slides().follow(id(b), id(a), track(a), -4), 0);
  ASSERT_EQ(slides().list.size(), 1u);
  EXPECT_EQ(slides().list[0].offset, -24);

  // The row is half way: without elapsed time the slide rescales to the growth still to come and
  // no spring step runs.
  track(a).current = 60;
  EXPECT_TRUE(step_content_slides(rt, 0));
  EXPECT_EQ(track(a).current, 60) << "dt 0 takes no growth step";
  ASSERT_EQ(slides().list.size(), 1u);
  EXPECT_FLOAT_EQ(slides().list[0].offset, -24 * (80 - 60) / (80.0f - 40));
  EXPECT_EQ(slides().list[0].base, 60);
  EXPECT_EQ(slides().list[0].velocity, 0);
  // Grown to its target, nothing is held any more and the slide goes.
  track(a).current = 80;
  step_content_slides(rt, 0);
  EXPECT_TRUE(slides().empty());
}

TEST_F(Slides, ASlideNoLongerTrackingSpringsBackToZeroInFixedSteps) {
  slides().list = {{false, 40, id(b), id(a), -12, 0}};
  const quon::motion::Spring spring = quon::motion::Spring::clamped(0.3f, 0);
  float offset = -12, velocity = 0;
  for (int k = 0; k < 4; ++k) {
    const auto at = spring.sample(offset, velocity, 0, kStep);
    offset = at.position;
    velocity = at.velocity;
  }
  EXPECT_TRUE(step_content_slides(rt, 1.0f / 60));
  ASSERT_EQ(slides().list.size(), 1u);
  EXPECT_EQ(slides().list[0].offset, offset);
  EXPECT_EQ(slides().list[0].velocity, velocity);
  EXPECT_NEAR(rt.scroll_stage.slide_carry, 0, 1e-9);
  // A long stall runs at most 240 steps and is not caught up; only a step's fraction is carried.
  step_content_slides(rt, 2.5f);
  EXPECT_NEAR(rt.scroll_stage.slide_carry, 0, 1e-9);
  EXPECT_TRUE(slides().empty()) << "settled within a second";
}

TEST_F(Slides, LeavingRowsCollapseOrGoAtOnceUnderReducedMotion) {
  for (const bool reduced : {false, true}) {
    stack().rows = {id(a), id(b)};
    track(a) = quon::motion::GrowTrack::make(40, 0);
    stack().leaving = {{id(a), 0.0}};
    host::own(rt).reduced_motion = reduced;
    step_content_slides(rt, 1.0f / 60);
    if (reduced) {
      EXPECT_EQ(stack().rows, std::vector<NodeId>{id(b)}) << "gone in the first step";
      EXPECT_FALSE(rt.scroll_stage.growth.contains(id(a)));
      EXPECT_TRUE(stack().leaving.empty());
    } else {
      EXPECT_EQ(track(a).target, 0);
      EXPECT_LT(track(a).current, 40);
      EXPECT_TRUE(stack().running);
    }
  }
}

TEST_F(Slides, DeferredTargetsKeepTheStackGrowingUntilTheirTime) {
  rt.motion_time = 1;
  stack().deferred = {{id(a), 90.0f}};
  stack().deferred_from = 2;
  step_content_slides(rt, 1.0f / 60);
  EXPECT_TRUE(stack().grew);
  EXPECT_TRUE(stack().running);
  EXPECT_EQ(track(a).target, 40) << "not yet";
  // Of the four steps of this frame the deferred target applies from the one starting at 2 s.
  rt.motion_time = 2 + 2 * double(kStep);
  step_content_slides(rt, 1.0f / 60);
  EXPECT_EQ(track(a).target, 90);
  EXPECT_GT(stack().grown, 0);
}

TEST_F(Slides, ALiftMovesAnUnpinnedViewportAndTheKeepsAboveTheRow) {
  for (const bool pinned : {false, true}) {
    ScrollState& st = scroll::own(rt).scrolls[id(view)];
    st = {};
    st.offset_y = 10;
    st.pinned = pinned;
    sticky::Keep above, below;
    above.key = "list/stack/a";
    above.viewport = "list";
    below.key = "list/stack/b";
    below.viewport = "list";
    settle::own(rt).keeps = {above, below};
    paint::own(rt).presented_scales = {2, 2, 2, 2};
    track(a).banked_lift = 6;
    step_content_slides(rt, 0);
    EXPECT_EQ(track(a).banked_lift, 0);
    EXPECT_EQ(st.offset_y, pinned ? 10 : 16);
    EXPECT_GE(st.max_y, pinned ? 0 : 16);
    EXPECT_EQ(rt.settle_state.keeps[0].dy, pinned ? 0 : -12) << "scaled by the viewport";
    EXPECT_EQ(rt.settle_state.keeps[1].dy, 0) << "the keep below the row stays";
  }
}

TEST(GrowthRows, RetireDropsOnlyCollapsedLeavingRows) {
  NodeMap<quon::motion::GrowTrack> tracks;
  tracks[1] = quon::motion::GrowTrack::make(0.005f, 0);
  tracks[1].target = 0;
  tracks[2] = quon::motion::GrowTrack::make(3, 0);
  tracks[2].target = 0;
  tracks[3] = quon::motion::GrowTrack::make(0, 0);
  std::vector<NodeId> rows{1, 2, 3, 4};
  const RowMap<double> leaving{{1, 0.0}, {2, 0.0}, {4, 0.0}};
  growth_rows::retire(rows, leaving, tracks);
  EXPECT_EQ(rows, (std::vector<NodeId>{2, 3})) << "collapsed 1 and trackless 4 go";
  EXPECT_FALSE(tracks.contains(1));
  EXPECT_TRUE(tracks.contains(2));
}

}  // namespace
}  // namespace slides_test
}  // namespace quon::runtime::scroll
