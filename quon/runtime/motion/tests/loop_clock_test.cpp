// The loop clock: drift accumulates over stalls and catches loops up, never sequences, and stays
// within its bound however the frame times jitter; time scales reach the node clocks.
#include "quon/runtime/motion/loop_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/scroll/upkeep.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/settle/upkeep.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

quon::motion::LoopSpec spin() {
  return {1.0, 0.0, quon::motion::loop_shape::Spin{}};
}

const quon::motion::Keyframe kKeys[] = {{{}, 0, 0, 0}, {{}, 1, 1, 0}};

TEST(LoopClock, AStallCatchesLoopsUpButNotSequences) {
  quon::motion::Scene scene;
  NodeMap<quon::motion::LoopTrack> loops;
  loops.emplace(1, quon::motion::LoopTrack::make(spin(), 0));
  loops.emplace(
      2, quon::motion::LoopTrack::make({1.0, 0.0, quon::motion::loop_shape::Sequence{kKeys}}, 0));
  motion::loop_clock::Clock clock;
  EXPECT_EQ(motion::loop_clock::rebase(clock, 1.0, 1.0, 1, loops, scene.store()),
            0);  // records only
  EXPECT_EQ(loops.at(1).start(), 0);
  double applied = motion::loop_clock::rebase(clock, 1.2, 1.0 + 1.0 / 60, 1, loops, scene.store());
  EXPECT_NEAR(applied, 0.2 - 1.0 / 60, 1e-12);
  EXPECT_NEAR(loops.at(1).start(), -(0.2 - 1.0 / 60), 1e-12);
  EXPECT_EQ(loops.at(2).start(), 0);
  EXPECT_EQ(clock.drift, 0);
}

// A reported jump moves the jumped node's reveal words and loop by its amount and leaves other
// nodes' alone.
TEST(LoopClock, AJumpShiftsItsNodesRevealWordsAndLoop) {
  Core rt(testing::shared_text(), true, 100, 100, 1);
  scroll::own(rt).reveals[2].words = {{0, 4.0}, {3, 5.0}};
  scroll::own(rt).reveals[3].words = {{0, 4.0}};
  settle::own(rt).loops.emplace(2, quon::motion::LoopTrack::make(spin(), 1.0));
  settle::own(rt).loops.emplace(3, quon::motion::LoopTrack::make(spin(), 1.0));
  const motion::loop_clock::ClockJump jumps[] = {{2, 0.25}, {2, 0.5}};
  scroll::shift_reveals(rt, jumps);
  settle::shift_loops(rt, jumps);
  EXPECT_DOUBLE_EQ(rt.scroll_stage.reveals.at(2).words[0].second, 4.75);
  EXPECT_DOUBLE_EQ(rt.scroll_stage.reveals.at(2).words[1].second, 5.75);
  EXPECT_DOUBLE_EQ(rt.scroll_stage.reveals.at(3).words[0].second, 4.0);
  EXPECT_DOUBLE_EQ(rt.settle_state.loops.at(2).start(), 1.75);
  EXPECT_DOUBLE_EQ(rt.settle_state.loops.at(3).start(), 1.0);
}

TEST(LoopClock, MotionAheadOfTheClockIsRememberedOnlyToTheBound) {
  quon::motion::Scene scene;
  NodeMap<quon::motion::LoopTrack> loops;
  motion::loop_clock::Clock clock;
  motion::loop_clock::rebase(clock, 0, 0, 1, loops, scene.store());
  motion::loop_clock::rebase(clock, 0.01, 1.0, 1, loops, scene.store());
  EXPECT_DOUBLE_EQ(clock.drift, -1.0 / 30);
}

// Frames of jittering length, some of them stalls the motion clock only partly follows: after
// every rebase the loop's phase lags the wall clock by no more than the bound.
TEST(LoopClock, DriftStaysWithinItsBoundUnderJitter) {
  for (float speed : {1.0f, 0.5f, 2.0f}) {
    quon::motion::Scene scene;
    NodeMap<quon::motion::LoopTrack> loops;
    loops.emplace(1, quon::motion::LoopTrack::make(spin(), 0));
    motion::loop_clock::Clock clock;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> jitter(0.5, 1.5);
    double now = 0, motion = 0;
    for (int frame = 0; frame < 2000; ++frame) {
      double dt = jitter(rng) / 60;
      if (frame % 97 == 50) dt += 0.25;  // a stall
      now += dt;
      motion += std::min(dt, 1.0 / 15) * speed;  // the turn caps its step
      motion::loop_clock::rebase(clock, now, motion, speed, loops, scene.store());
      ASSERT_LE(clock.drift, motion::loop_clock::kDriftBound);
      ASSERT_GE(clock.drift, -motion::loop_clock::kDriftBound);
      // The loop's own time against the time the wall clock says it should have run.
      double lag = now * speed - (motion - loops.at(1).start());
      ASSERT_LE(std::abs(lag), motion::loop_clock::kDriftBound + 1e-9) << "frame " << frame;
    }
  }
}

TEST(LoopClock, TheTurnCatchesLoopsUpAfterTheClockStalled) {
  Core rt(testing::shared_text(), true, 400, 300, 1);
  frame::run(rt, 0, 0);
  const NodeId id = 777;
  rt.scene.insert_delayed(id, {}, false, 0);
  settle::own(rt).loops.emplace(id, quon::motion::LoopTrack::make(spin(), 0));
  rt.clock_start = std::chrono::steady_clock::now();
  frame::run(rt, 0, 1.0 / 60);
  frame::run(rt, 0, 1.0 / 60);
  EXPECT_EQ(rt.settle_state.loops.at(id).start(), 0);  // motion ran ahead of the clock
  // Half a second passes on the clock while the frame steps the motion clock by one frame.
  *rt.clock_start -= std::chrono::milliseconds(500);
  frame::run(rt, 0, 1.0 / 60);
  EXPECT_LT(rt.settle_state.loops.at(id).start(), -0.4);
  EXPECT_GT(rt.settle_state.loops.at(id).start(), -0.6);
}

TEST(LoopClock, SyncMultipliesScalesDownTheTreeAndReportsJumpedClocks) {
  quon::motion::Scene scene;
  scene.insert_delayed(1, {}, false, 0);
  scene.insert_delayed(2, {}, false, 0);
  scene.set_time(10);
  const motion::loop_clock::SyncElement elements[] = {{{}, 0.5f, 1}, {0u, 2.0f, 2}};
  std::vector<float> scales;
  std::vector<motion::loop_clock::ClockJump> jumps;
  const double before = scene.store().node_time(2);
  motion::loop_clock::sync(scene, elements, scales, false, jumps);
  EXPECT_EQ(scales, (std::vector<float>{0.5f, 1.0f}));
  const double jump = scene.store().node_time(2) - before;
  // What node 2's reveal words and loop shift by.
  double shifted = 0;
  for (const motion::loop_clock::ClockJump& j : jumps)
    if (j.id == 2) shifted += j.by;
  EXPECT_DOUBLE_EQ(shifted, jump);
  // With the list already covered nothing happens; appended-only ignores the own scales.
  jumps.clear();
  motion::loop_clock::sync(scene, elements, scales, true, jumps);
  EXPECT_EQ(scales.size(), 2u);
  EXPECT_TRUE(jumps.empty());
  std::vector<float> appended{0.5f};
  motion::loop_clock::sync(scene, elements, appended, true, jumps);
  EXPECT_EQ(appended, (std::vector<float>{0.5f, 0.5f}));
}

}  // namespace
}  // namespace quon::runtime
