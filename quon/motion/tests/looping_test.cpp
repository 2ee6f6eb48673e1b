// Loop tracks: preconditions, phases, delays, fading weights, retiming and each shape's output.
#include "quon/motion/looping.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quon::motion {
namespace {

LoopSpec spec_of(LoopShape shape, double period = 2.0, double delay = 0.0) {
  LoopSpec s;
  s.period = period;
  s.delay = delay;
  s.shape = shape;
  return s;
}

const LoopSpec kPulse = spec_of(loop_shape::Pulse{0.0f, 1.0f});

TEST(LoopTrackDeathTest, RejectsUnusablePeriodsAndDelays) {
  const char* period = "assertion failed: spec.period.is_finite\\(\\) && spec.period > 0.0";
  const char* delay = "assertion failed: spec.delay.is_finite\\(\\) && spec.delay >= 0.0";
  EXPECT_DEATH(LoopTrack::make(spec_of(loop_shape::Spin{}, 0.0), 0.0), period);
  EXPECT_DEATH(LoopTrack::make(spec_of(loop_shape::Spin{}, INFINITY), 0.0), period);
  EXPECT_DEATH(LoopTrack::make(spec_of(loop_shape::Spin{}, 1.0, -0.1), 0.0), delay);
  EXPECT_DEATH(LoopTrack::make(spec_of(loop_shape::Spin{}, 1.0, NAN), 0.0), delay);
  LoopTrack loop = LoopTrack::make(kPulse, 0.0);
  EXPECT_DEATH(loop.retime(spec_of(loop_shape::Spin{}, -1.0), 0.0), period);
  const Keyframe k[] = {{}};
  EXPECT_DEATH(loop.retime(spec_of(loop_shape::Sequence{k}, 1.0, -1.0), 0.0), delay);
}

TEST(LoopTrack, NegativeZeroDelayIsAccepted) {
  const LoopTrack loop = LoopTrack::make(spec_of(loop_shape::Spin{}, 1.0, -0.0), 3.0);
  EXPECT_EQ(loop.start(), 3.0);
}

TEST(LoopTrack, DelayHoldsThePhaseAtZeroUntilItRunsOut) {
  const LoopTrack loop = LoopTrack::make(spec_of(loop_shape::Spin{}, 2.0, 0.5), 10.0);
  EXPECT_TRUE(loop.pending_start(10.2));
  EXPECT_FALSE(loop.pending_start(10.5));
  EXPECT_EQ(loop.phase(10.2), 0.0);
  EXPECT_EQ(loop.phase(10.5), 0.0);
  EXPECT_DOUBLE_EQ(loop.phase(11.5), 0.5);
  EXPECT_FALSE(loop.active(10.2));
  EXPECT_TRUE(loop.active(10.5));
}

TEST(LoopTrack, PhaseWrapsIntoTheUnitInterval) {
  const LoopTrack loop = LoopTrack::make(spec_of(loop_shape::Spin{}, 2.0), 0.0);
  EXPECT_DOUBLE_EQ(loop.phase(3.0), 0.5);
  EXPECT_EQ(loop.phase(-1.0), 0.0);
  EXPECT_DOUBLE_EQ(loop.phase(4.0), 0.0);
  EXPECT_FLOAT_EQ(loop.sample_at(false, 0.5, 0.0), 6.2831855f * 0.25f);
  EXPECT_EQ(loop.sample_at(true, 0.5, 0.0), 0.0f);  // a still spin
}

TEST(LoopTrack, RetimeKeepsThePhaseAndAdvancesAtTheNewRate) {
  LoopTrack loop = LoopTrack::make(spec_of(loop_shape::Spin{}, 2.0), 0.0);
  loop.retime(spec_of(loop_shape::Spin{}, 4.0), 3.0);
  EXPECT_DOUBLE_EQ(loop.phase(3.0), 0.5);
  EXPECT_DOUBLE_EQ(loop.phase(4.0), 0.75);
  const double start = loop.start();
  loop.retime(spec_of(loop_shape::Spin{}, 4.0), 5.0);  // unchanged spec: nothing happens
  EXPECT_EQ(loop.start(), start);
}

TEST(LoopTrack, DisablingAPulseFadesItsAmplitudeOutOverAboutAFifthOfASecond) {
  LoopTrack loop = LoopTrack::make(spec_of(loop_shape::Pulse{0.0f, 1.0f}, 1.0), 0.0);
  EXPECT_FLOAT_EQ(loop.sample_at(false, 0.5, 0.0), 1.0f);  // peak of the triangle
  loop.enabled(false, 10.5);
  EXPECT_NEAR(loop.sample_at(false, 10.5, 0.0), 1.0f, 1e-6f);
  const float w = loop.weight().sample(10.6).value;
  EXPECT_GT(w, 0.0f);
  EXPECT_LT(w, 1.0f);
  const double end = loop.weight().layers[0].end;
  EXPECT_GT(end, 10.65);
  EXPECT_LT(end, 10.9);
  EXPECT_TRUE(loop.active(end - 0.01));
  EXPECT_FALSE(loop.active(end));
  EXPECT_EQ(loop.sample_at(false, end + 0.5, 0.0), 0.0f);
  const auto copy = loop.weight().layers[0];
  loop.enabled(false, 10.6);  // already fading there
  EXPECT_EQ(loop.weight().layers[0].start, copy.start);
  loop.enabled(true, 20.0);
  EXPECT_TRUE(loop.active(20.0));
}

TEST(LoopTrack, SequencePlaysOnceFreezesWhenOffAndRestartsAfterItsDelay) {
  const Keyframe frames[] = {
      {Easing::linear(), 0.0, 0.0f, 1.0f},
      {Easing::linear(), 1.0, 10.0f, -1.0f},
      {Easing::linear(), 2.0, 4.0f, 0.5f},
  };
  LoopTrack loop = LoopTrack::make(spec_of(loop_shape::Sequence{frames}, 2.0, 0.5), 0.0);
  EXPECT_EQ(loop.pose(false, 0.2)->value, 0.0f);
  EXPECT_FLOAT_EQ(loop.pose(false, 1.0)->value, 5.0f);
  EXPECT_FLOAT_EQ(loop.pose(false, 1.0)->aux, 0.0f);  // 1 - 1 x 0.5 x 2 reads as 0
  EXPECT_EQ(loop.pose(false, 1.3)->aux, 0.0f);        // below 0 clamps
  EXPECT_FLOAT_EQ(loop.sample_at(false, 2.0, 0.0), 7.0f);
  EXPECT_EQ(loop.pose(false, 9.0)->value, 4.0f);  // past its length: the last keyframe
  EXPECT_TRUE(loop.active(1.0));
  EXPECT_FALSE(loop.active(2.5));

  loop.enabled(false, 1.0);
  EXPECT_TRUE(loop.finished());
  EXPECT_EQ(loop.pose(false, 1.0)->value, 4.0f);  // frozen on its last pose
  EXPECT_EQ(loop.phase(1.0), 1.0);
  loop.enabled(true, 3.0);
  EXPECT_FALSE(loop.finished());
  EXPECT_EQ(loop.start(), 3.5);
  EXPECT_EQ(loop.pose(false, 3.5)->value, 0.0f);
  EXPECT_TRUE(loop.pending_start(3.2));
}

TEST(LoopTrack, RetimingFromOrToASequenceRebuildsIt) {
  const Keyframe frames[] = {{Easing::linear(), 0.0, 0.0f, 0.0f},
                             {Easing::linear(), 1.0, 1.0f, 0.0f}};
  LoopTrack loop = LoopTrack::make(spec_of(loop_shape::Spin{}, 2.0), 0.0);
  loop.enabled(false, 0.5);
  loop.retime(spec_of(loop_shape::Sequence{frames}, 1.0, 0.25), 5.0);
  EXPECT_EQ(loop.start(), 5.25);
  EXPECT_EQ(loop.weight().targets[0], 1.0f);  // weight back on 1
  loop.retime(spec_of(loop_shape::Spin{}, 1.0, 0.75), 6.0);
  EXPECT_EQ(loop.start(), 6.75);
  EXPECT_EQ(loop.phase_offset(), 0.0);
}

TEST(LoopTrack, StillOffsetsRestAtTheMidpointScaledByTheWeight) {
  LoopTrack loop = LoopTrack::make(spec_of(loop_shape::Offset{{0.0f, 10.0f}, {4.0f, -10.0f}}), 0.0);
  auto mid = loop.offset(true, 1.0);
  ASSERT_TRUE(mid.has_value());
  EXPECT_FLOAT_EQ((*mid)[0], 2.0f);
  EXPECT_FLOAT_EQ((*mid)[1], 0.0f);
  const auto quarter = loop.offset(false, 0.5);  // phase 0.25 through the ease-in-out
  EXPECT_FLOAT_EQ((*quarter)[0], 4.0f * kEaseInOut.eval_with_slope(0.25f).y);
  EXPECT_EQ(loop.sample_at(false, 0.5, 0.0), 1.0f);
  EXPECT_FALSE(LoopTrack::make(kPulse, 0.0).offset(false, 0.0).has_value());
  EXPECT_FALSE(LoopTrack::make(kPulse, 0.0).pose(false, 0.0).has_value());

  LoopTrack eased = LoopTrack::make(
      spec_of(loop_shape::EasedOffset{Easing::steps(2, StepPosition::JumpEnd), {0, 0}, {8, 8}}),
      0.0);
  EXPECT_EQ(eased.spec().tag(), 2);
  EXPECT_FLOAT_EQ((*eased.offset(false, 1.2))[0], 4.0f);
}

TEST(LoopTrack, TableInterpolatesOnTheSharedClock) {
  const TablePoint pts[] = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  loop_shape::Table table{pts, 1.0f, 0.0f, 0.3f, 0.0f};
  const LoopTrack loop = LoopTrack::make(spec_of(table), 0.0);
  EXPECT_FLOAT_EQ(loop.sample_at(false, 0.0, 0.25), 0.25f);
  EXPECT_FLOAT_EQ(loop.sample_at(false, 0.0, 3.75), 0.75f);
  EXPECT_EQ(loop.sample_at(true, 0.0, 0.25), 0.3f);
  table.points = {};
  EXPECT_EQ(LoopTrack::make(spec_of(table), 0.0).sample_at(false, 0.0, 0.25), 1.0f);
  EXPECT_EQ(loop.spec().tag(), 5);
}

TEST(LoopTrack, ShiftMovesTheStartAndTheWeightsLayers) {
  LoopTrack loop = LoopTrack::make(kPulse, 1.0);
  loop.enabled(false, 2.0);
  const auto before = loop.weight().layers[0];
  loop.shift(0.5);
  EXPECT_EQ(loop.start(), 1.5);
  EXPECT_EQ(loop.weight().layers[0].start, before.start + 0.5);
  EXPECT_EQ(loop.weight().layers[0].end, before.end + 0.5);
  EXPECT_EQ(loop.weight().layers[1].end, -INFINITY);
}

}  // namespace
}  // namespace quon::motion
