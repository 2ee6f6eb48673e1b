// Stick to bottom and its slack over a small table: a 200-point viewport that sticks to its
// bottom, holding one growth stack whose presented rectangles the tests move.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quon/motion/spring.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/scroll/bottom.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::scroll {
namespace bottom_test {
namespace {

constexpr float kFrame = 1.0f / 60;
const element::GrowthSpec kGrowth{.spring_duration = 0.3f};

class StickToBottom : public testing::TableTest {
 protected:
  StickToBottom() {
    view = add("chat");
    row = add("chat/stack", view);
    cold(view).scroll_viewport = 1;
    cold(view).scroll_mode = element::ScrollAxes::Vertical;
    cold(row).growth = kGrowth;
    rt.nodes[view].abs = {0, 0, 400, 200};
    rt.nodes[row].abs = {0, 0, 400, 300};
    place(view, {0, 0, 400, 200});
    place(row, {0, 0, 400, 300});
    state().pinned = true;
    state().slack = scroll_bottom::Slack::landed({400, 300});
    // One row fills the stack, at rest at its laid-out height.
    stack().rows = {kRow};
    track() = quon::motion::GrowTrack::make(300, 0);
    rt.now = 1;
  }
  void place(uint32_t i, quon::motion::Rect r) {
    if (rt.scene.contains(rt.nodes[i].id)) {
      rt.scene.land_frame(rt.nodes[i].id, r);
    } else {
      quon::motion::InsertSpec spec;
      spec.rect = r;
      rt.scene.insert_delayed(rt.nodes[i].id, spec, false, 0);
    }
    rt.scene.present();
  }
  ScrollState& state() { return scroll::own(rt).scrolls[rt.nodes[view].id]; }
  Stack& stack() { return scroll::own(rt).stacks[rt.nodes[row].id]; }
  quon::motion::GrowTrack& track() { return scroll::own(rt).growth[kRow]; }
  scroll_bottom::Slack& slack() { return state().slack; }
  // One settle-step call: the slack gets `dt` of its own, the physics none.
  bool settle(float dt) {
    scroll::own(rt).slack_time = dt;
    return step_scroll(rt, 0);
  }
  uint32_t view = 0, row = 0;
  static constexpr NodeId kRow = 100;  // the stack's row: only its growth track is read
};

using Slack = scroll_bottom::Slack;

sticky::Keep keep(const char* viewport) {
  sticky::Keep k;
  k.key = "x";
  k.viewport = viewport;
  return k;
}

// The slack's easing as its own track would run it: `steps` fixed steps from `from`.
quon::motion::GrowTrack eased(float from, int steps) {
  quon::motion::GrowTrack t = quon::motion::GrowTrack::make(from, 0);
  t.target = 0;
  const quon::motion::GrowthSettings g{kGrowth.spring_duration, kGrowth.spring_bounce, 0, 0, 0, 1};
  for (int k = 0; k < steps; ++k)
    t.step(g, g.duration, g.bounce, false);
  return t;
}

TEST_F(StickToBottom, SlackSubstepsAreWholeTwoHundredFortiethsCarriedAcrossFrames) {
  struct Case {
    const char* name;
    float frame;
    std::vector<int> total;  // substeps run after each frame, counted from the start of easing
  };
  const Case cases[] = {{"60 Hz", 1.0f / 60, {4, 8, 12}},
                        {"144 Hz", 1.0f / 144, {1, 3, 5, 6, 8, 10}},
                        {"120 Hz", 1.0f / 120, {2, 4, 6}}};
  for (const Case& c : cases) {
    slack() = Slack::landed({400, 300});
    slack().track.current = 40;
    slack().last_growth = rt.now - 1;  // long past the pause
    for (size_t f = 0; f < c.total.size(); ++f) {
      EXPECT_TRUE(settle(c.frame)) << c.name;
      EXPECT_TRUE(slack().easing) << c.name;
      EXPECT_EQ(slack().amount(), eased(40, c.total[f]).current) << c.name << " frame " << f;
      EXPECT_NEAR(slack().carry, c.frame * float(f + 1) - float(c.total[f]) / 240, 1e-6f) << c.name;
    }
  }
}

TEST_F(StickToBottom, SlackGrowsByThePresentedEdgeMotionUpToTheTailsSettledBottom) {
  struct Case {
    const char* name;
    float row_bottom;  // layout; 150 ends the content 50 above the viewport's bottom
    float bottom_move, top_move;
    float slack;
  };
  const Case cases[] = {{"bottom down, tail at the bottom", 300, 20, 0, 20},
                        {"top down too", 300, 20, 5, 15},
                        {"top up takes nothing off", 300, 20, -5, 20},
                        {"tail above the bottom", 150, 20, 0, 0}};
  for (const Case& c : cases) {
    slack() = Slack::landed({400, 300});
    rt.nodes[row].abs.y1 = c.row_bottom;
    place(row, {0, 0, 400, c.row_bottom});
    place(view, {0, 0, 400, 200});
    state().tail_aligned = true;
    stack().grew = true;  // growing: the slack waits and does not ease yet
    settle(kFrame);
    EXPECT_EQ(slack().amount(), 0) << c.name << ": the first step only sees the edges";
    place(view, {0, c.top_move, 400, 200 + c.bottom_move - c.top_move});
    settle(kFrame);
    EXPECT_FLOAT_EQ(slack().amount(), c.slack) << c.name;
    EXPECT_EQ(slack().changed, c.slack != 0) << c.name;
  }
}

TEST_F(StickToBottom, SlackWaitsForThePauseAfterGrowthAndDropsTinyAmountsAtOnce) {
  slack().track.current = 12;
  stack().grew = true;
  for (int f = 0; f < 5; ++f) {
    rt.now += kFrame;
    settle(kFrame);
    EXPECT_FALSE(slack().easing);
    EXPECT_EQ(slack().amount(), 12);
  }
  stack().grew = false;
  // The last growth was this frame's: 0.12 s pass before easing starts.
  int waited = 0;
  while (!slack().easing && waited < 60) {
    rt.now += kFrame;
    settle(kFrame);
    ++waited;
  }
  EXPECT_EQ(waited, 8) << "0.12 s is 7.2 frames";
  EXPECT_LT(slack().amount(), 12);

  slack() = Slack::landed({400, 300});
  slack().track.current = 1.0f / 128;
  slack().last_growth = rt.now - 1;
  EXPECT_TRUE(settle(kFrame)) << "dropping it is a change";
  EXPECT_EQ(slack().amount(), 0);
  EXPECT_FALSE(slack().easing);
  EXPECT_FALSE(settle(kFrame));
}

TEST_F(StickToBottom, ReducedMotionOrAMissingTailRecordClearsTheSlack) {
  for (const bool reduced : {true, false}) {
    slack() = Slack::landed({400, 300});
    slack().track.current = 30;
    slack().seen_bottom = 170;
    host::own(rt).reduced_motion = reduced;
    if (!reduced) scroll::own(rt).stacks.clear();
    EXPECT_FALSE(settle(kFrame));
    EXPECT_EQ(slack().amount(), 0);
    EXPECT_EQ(slack().window, (std::array<float, 2>{400, 300}));
    EXPECT_EQ(slack().seen_bottom, 170) << "clearing keeps the last edges";
  }
}

TEST_F(StickToBottom, APinnedViewportHoldsTheEndAndTheLatchCatchesNearIt) {
  const uint32_t after = add("chat/after", view);
  rt.nodes[after].abs = {0, 300, 400, 360};
  place(after, {0, 300, 400, 60});
  stack().running = true;
  state().offset_y = 40;
  step_scroll(rt, kFrame);
  EXPECT_EQ(state().max_y, 160);
  EXPECT_EQ(state().offset_y, 160) << "the tail offset puts the content bottom at the end";
  EXPECT_EQ(state().tail_y, 160.0);
  rt.nodes[after].abs.y1 = 400;
  step_scroll(rt, 0);
  EXPECT_EQ(state().offset_y, 200) << "taller content: at the new bottom after the next step";
  stack().running = false;
  step_scroll(rt, 0);
  EXPECT_EQ(state().tail_y, std::nullopt);

  struct Case {
    double offset;
    float velocity;
    bool listed;
    bool pins;
  };
  const Case cases[] = {{199.6, 0, false, true},
                        {199.4, 0, false, false},
                        {199.9, 1.5f, false, false},
                        {199.9, 0, true, true}};
  for (const Case& c : cases) {
    state() = {};
    state().offset_y = c.offset;
    state().velocity_y = c.velocity;
    stack().grew = true;
    settle::own(rt).keeps.clear();
    if (c.listed) settle::own(rt).keeps.push_back(keep("other"));
    step_scroll(rt, 0);
    EXPECT_EQ(state().pinned, c.pins) << c.offset << " " << c.velocity;
  }
  // Listed while its live row grows, a viewport does not latch.
  state() = {};
  state().offset_y = 200;
  settle::own(rt).keeps = {keep("chat")};
  step_scroll(rt, 0);
  EXPECT_FALSE(state().pinned);
}

TEST_F(StickToBottom, AFollowGlideEndsOnInterruptionAndTheInterruptionEndsWithTheRow) {
  stack().running = true;
  state().pinned = false;
  // At or above the tail offset (100) there is nothing to follow.
  state().offset_y = 80;
  state().glide_y = 0.0f;
  state().target_y = 100;
  state().following = true;
  step_scroll(rt, 0);
  EXPECT_FALSE(state().following);
  EXPECT_FALSE(state().glide_y);
  EXPECT_FALSE(state().target_y);
  // Wheel input while the tail grows cancels a follow glide and marks the viewport interrupted.
  state().glide_y = 0.0f;
  state().following = true;
  state().input_moved = true;
  state().offset_y = 100;
  step_scroll(rt, 0);
  EXPECT_FALSE(state().following);
  EXPECT_FALSE(state().glide_y);
  EXPECT_TRUE(state().interrupted);
  step_scroll(rt, 0);
  EXPECT_TRUE(state().interrupted) << "it stays while the tail grows";

  // The growing row's record goes away: the tail no longer grows, so neither does the mark.
  const Stack kept = stack();
  scroll::own(rt).stacks.clear();
  step_scroll(rt, 0);
  EXPECT_FALSE(state().interrupted);
  stack() = kept;
  stack().running = false;
  state().interrupted = true;
  step_scroll(rt, 0);
  EXPECT_FALSE(state().interrupted);

  // Reduced motion ends a running follow glide.
  stack().running = true;
  state().glide_y = 0.0f;
  state().target_y = 100;
  state().following = true;
  host::own(rt).reduced_motion = true;
  step_scroll(rt, 0);
  EXPECT_FALSE(state().following);
}

TEST_F(StickToBottom, AFollowGlideStartsOnlyPastTheTailWithinTheDrawnEnd) {
  // The row folds from 350 toward its laid-out 300: the drawn end is 150, the tail offset 100.
  struct Case {
    const char* name;
    double offset;
    bool pinned, listed, reduced, interrupted;
    bool starts;
  };
  const Case cases[] = {{"30 pt past the tail", 130, false, false, false, false, true},
                        {"at the drawn end", 150, false, false, false, false, true},
                        {"half a point past", 100.5, false, false, false, false, false},
                        {"pinned", 130, true, false, false, false, false},
                        {"listed", 130, false, true, false, false, false},
                        {"reduced motion", 130, false, false, true, false, false},
                        {"interrupted", 130, false, false, false, true, false}};
  for (const Case& c : cases) {
    state() = {};
    state().offset_y = c.offset;
    state().pinned = c.pinned;
    state().interrupted = c.interrupted;
    state().spring = GlideSpring{1, 0.5f};
    track().current = 350;
    track().target = 300;
    stack().running = true;
    settle::own(rt).keeps.clear();
    if (c.listed) settle::own(rt).keeps.push_back(keep("chat"));
    host::own(rt).reduced_motion = c.reduced;
    step_scroll(rt, 0);
    EXPECT_EQ(state().max_y, 150) << c.name;
    EXPECT_EQ(state().following, c.starts) << c.name;
    if (!c.starts) continue;
    EXPECT_EQ(state().glide_y, 0.0f) << c.name;
    EXPECT_EQ(state().target_y, 100.0) << c.name;
    EXPECT_FALSE(state().spring) << c.name << ": the default spring";
  }
}

TEST_F(StickToBottom, TheTailRowIsTheGreatestBottomAndTheLaterOnTies) {
  cold(row).growth.reset();
  scroll::own(rt).stacks.clear();
  const uint32_t other = add("chat/other", view);
  rt.nodes[other].abs = {0, 100, 400, 300};
  place(other, {0, 100, 400, 200});
  EXPECT_EQ(scroll_bottom::next_row(rt, view), other);
  rt.nodes[other].abs.y1 = 250;
  EXPECT_EQ(scroll_bottom::next_row(rt, view), row);
  EXPECT_EQ(scroll_bottom::row_live(rt, view), std::nullopt);
  // A later child that ends lowest but is leaving counts for nothing.
  const uint32_t going = add("chat/going", view);
  rt.nodes[going].abs = {0, 100, 500, 900};
  place(going, {0, 100, 500, 800});
  rt.scene.remove(rt.nodes[going].id);
  EXPECT_EQ(scroll_bottom::next_row(rt, view), row);
  EXPECT_EQ(scroll_bottom::tail_rows(rt, view), 100);
  EXPECT_EQ(max_scroll_x(rt, view), 0);
  cold(other).growth = kGrowth;
  EXPECT_EQ(scroll_bottom::next_row(rt, view), other) << "the live row wins";
  rt.nodes[view].abs = {0, 0, 400, 200};
  rt.scene.remove(rt.nodes[row].id);
  rt.scene.remove(rt.nodes[other].id);
  EXPECT_EQ(scroll_bottom::tail_rows(rt, view), -200) << "no live child: minus the height";
}

TEST_F(StickToBottom, FollowingTheTailNeverPaintsAboveTheContentsTop) {
  // The row is drawn 40 pt short of its laid-out 300: the end is where its drawn height ends.
  track().current = 260;
  step_scroll(rt, 0);
  ASSERT_EQ(state().max_y, 60);
  // The tail is presented 500 pt above where the viewport is, aligned with it or not.
  for (const bool aligned : {true, false}) {
    state().tail_aligned = aligned;
    const auto at = scroll_bottom::follow_tail(rt, view, 200 + 500);
    ASSERT_TRUE(at) << aligned;
    EXPECT_EQ(*at, 0) << aligned;
  }
  state().tail_aligned = true;
  EXPECT_EQ(scroll_bottom::follow_tail(rt, view, 200 + 30), 30.0) << "30 pt above: 30 less";
  // Presented in place it paints at the end.
  EXPECT_EQ(scroll_bottom::follow_tail(rt, view, 200), 60.0);
  state().pinned = false;
  EXPECT_EQ(scroll_bottom::follow_tail(rt, view, 200), std::nullopt);
}

}  // namespace
}  // namespace bottom_test
}  // namespace quon::runtime::scroll
