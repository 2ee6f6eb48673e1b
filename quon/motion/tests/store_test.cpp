// The animation store: track creation and reuse, requests with their velocity, blend and
// delay rules, tokens, clocks and queries.
#include "quon/motion/store/animation_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quon::motion {
namespace {

using ::testing::ElementsAre;

constexpr NodeId kNode = 42;
constexpr PropId kProp = 7;

Anim spring_anim(float duration = 0.3f, float bounce = 0.0f, uint64_t token = 0) {
  Anim a;
  a.curve = Curve::spring(Spring::make(duration, bounce));
  a.token = token;
  return a;
}

class StoreTest : public ::testing::Test {
 protected:
  uint32_t scalar(float v = 0.0f, NodeId node = kNode, PropId prop = kProp, uint8_t cat = 0) {
    const float lanes[] = {v};
    return store.ensure(node, prop, cat, lanes);
  }
  void animate(uint32_t track, float target, const Anim& anim) {
    const float t[] = {target};
    store.animate_raw(track, t, anim);
  }
  float value(uint32_t track) { return store.lane_value(store.first_lane(track)); }
  float velocity(uint32_t track) { return store.lane_velocity_raw(store.first_lane(track)); }
  void advance(double to) {
    store.set_time(to);
    store.tick();
  }
  std::vector<MotionEvent> events() { return {store.events().begin(), store.events().end()}; }

  AnimationStore store;
};

TEST_F(StoreTest, EnsureReturnsTheSameTrackForTheSameKey) {
  const uint32_t a = scalar(1.0f);
  EXPECT_EQ(scalar(5.0f), a);
  EXPECT_EQ(value(a), 1.0f);  // the initial value is only used on creation
  EXPECT_NE(scalar(0.0f, kNode, 8), a);
  EXPECT_NE(scalar(0.0f, 43, kProp), a);
}

TEST_F(StoreTest, ReleasedSlotsAreReusedWithANewGeneration) {
  const uint32_t a = scalar(1.0f);
  const uint32_t first = store.first_lane(a);
  const uint32_t gen = store.track_id(a).generation;
  store.free_track(a);
  EXPECT_FALSE(store.values_of(a, gen).has_value());
  const uint32_t b = scalar(2.0f, 99, 3);
  EXPECT_EQ(b, a);
  EXPECT_EQ(store.first_lane(b), first);
  EXPECT_EQ(store.track_id(b).generation, gen + 1);
  EXPECT_FALSE(store.values_of(b, gen).has_value());
  ASSERT_TRUE(store.values_of(b, gen + 1).has_value());
  EXPECT_THAT(*store.values_of(b, gen + 1), ElementsAre(2.0f));
  store.free_track(b);
  store.free_track(b);  // a dead track is ignored
}

TEST_F(StoreTest, FreedSlotReusedBeforeUnlinkDoesNotCorruptEitherNodesTracks) {
  const uint32_t a = scalar(1.0f, 1, 0);
  const uint32_t a2 = scalar(1.0f, 1, 1);
  store.free_track(a);
  const uint32_t b = scalar(2.0f, 2, 0);  // takes a's slot
  EXPECT_EQ(b, a);
  store.remove_node(1);
  EXPECT_FALSE(store.alive(a2));
  EXPECT_TRUE(store.alive(b));  // node 2's track survives node 1's removal
  EXPECT_EQ(store.find(2, 0), b);
}

TEST_F(StoreTest, InheritTowardTheCurrentTargetStartsNothingAndCompletesTheTokenAtOnce) {
  const uint32_t t = scalar(3.0f);
  Anim a = spring_anim(0.3f, 0.0f, 77);
  const float same[] = {3.0f};
  EXPECT_FALSE(store.animate_raw(t, same, a));
  EXPECT_THAT(events(), ElementsAre(MotionEvent::completed(true, kProp, 77, kNode)));
  EXPECT_FALSE(store.is_live(t));
}

TEST_F(StoreTest, TokenAdoptedByARunningTrackCompletesWithIt) {
  const uint32_t t = scalar(0.0f);
  animate(t, 10.0f, spring_anim(0.3f, 0.0f, 1));
  animate(t, 10.0f, spring_anim(0.3f, 0.0f, 2));  // same target: adopted, old one replaced
  EXPECT_EQ(store.track_token(t), 2u);
  EXPECT_THAT(events(), ElementsAre(MotionEvent::completed(false, kProp, 1, kNode)));
  advance(5.0);
  EXPECT_THAT(events(), ElementsAre(MotionEvent::completed(false, kProp, 1, kNode),
                                    MotionEvent::settled(kProp, store.track_id(t), kNode),
                                    MotionEvent::completed(true, kProp, 2, kNode)));
}

TEST_F(StoreTest, ReplaceSpringsKeepTheVelocityAcrossARetarget) {
  const uint32_t t = scalar(0.0f);
  animate(t, 100.0f, spring_anim());
  advance(0.05);
  const auto before = store.lane_sample(store.first_lane(t), 0.05);
  animate(t, -50.0f, spring_anim(0.5f, 0.2f));
  const auto after = store.lane_sample(store.first_lane(t), 0.05);
  EXPECT_FLOAT_EQ(after.value, before.value);
  EXPECT_NEAR(after.velocity, before.velocity, 1e-3f * std::fabs(before.velocity));
  EXPECT_EQ(store.extra_count(store.first_lane(t)), 0u);
}

TEST_F(StoreTest, GivenAndZeroVelocitiesOverrideTheLanesOwn) {
  const uint32_t t = scalar(0.0f);
  Anim a = spring_anim();
  a.velocity = StartVelocity::given(250.0f);
  animate(t, 10.0f, a);
  EXPECT_FLOAT_EQ(store.lane_sample(store.first_lane(t), 0.0).velocity, 250.0f);
  advance(0.02);
  a.velocity = StartVelocity::zero();
  animate(t, 10.0f, a);  // explicit velocity: restarted even though the target is the same
  EXPECT_FLOAT_EQ(store.lane_sample(store.first_lane(t), 0.02).velocity, 0.0f);
  const float v[] = {-9.0f};
  const float target[] = {10.0f};
  store.animate_raw(t, target, spring_anim(), std::span<const float>(v));
  EXPECT_FLOAT_EQ(store.lane_sample(store.first_lane(t), 0.02).velocity, -9.0f);
}

TEST_F(StoreTest, AdditiveRetargetsStackLayersAndCollapseAtEight) {
  const uint32_t t = scalar(0.0f);
  const uint32_t lane = store.first_lane(t);
  Anim eased;
  eased.curve = Curve::eased(1.0f, Easing::cubic_bezier(kEaseInOut));  // Auto: additive
  animate(t, 10.0f, eased);
  EXPECT_EQ(store.extra_count(lane), 0u);
  for (int i = 1; i <= 7; ++i) {
    advance(0.01 * i);
    animate(t, 10.0f + float(i), eased);
    EXPECT_EQ(store.extra_count(lane), size_t(i));
  }
  advance(0.08);
  const auto before = store.lane_sample(lane, 0.08);
  animate(t, 30.0f, eased);  // the ninth layer folds everything into one
  EXPECT_EQ(store.extra_count(lane), 0u);
  const auto& main = store.lane_layer(lane);
  EXPECT_EQ(main.kind, layer::Kind::Eased);
  EXPECT_FLOAT_EQ(main.c0, before.value - 30.0f);
  EXPECT_FLOAT_EQ(store.lane_target(lane), 30.0f);
  // Continuous up to the rounding of value - target and back (an ulp of 30).
  EXPECT_NEAR(store.lane_sample(lane, 0.08).value, before.value, 4e-6f);
}

TEST_F(StoreTest, DecayIgnoresTheTargetAndRestsWhereItsVelocityCarriesIt) {
  const uint32_t t = scalar(5.0f);
  Anim a;
  a.curve = Curve::decay(4.0f);
  a.velocity = StartVelocity::given(100.0f);
  animate(t, 5.0f, a);  // a decay is never skipped for an unchanged target
  EXPECT_FLOAT_EQ(store.lane_target(store.first_lane(t)), 5.0f + 100.0f / 4.0f);
  advance(60.0);
  EXPECT_FLOAT_EQ(value(t), 30.0f);
}

TEST_F(StoreTest, DelayedRequestLeavesTheLaneUntilItsStartAndStartsThenEvenIfLate) {
  const uint32_t t = scalar(0.0f);
  Anim a = spring_anim(0.3f);
  a.delay = 0.2f;
  animate(t, 10.0f, a);
  EXPECT_EQ(store.pending_count(store.first_lane(t)), 1u);
  EXPECT_EQ(store.target<float>(kNode, kProp), 10.0f);
  advance(0.1);
  EXPECT_EQ(value(t), 0.0f);
  advance(0.3);  // a late frame: the layer began at 0.2
  const double start = double(0.2f);
  EXPECT_EQ(store.lane_layer(store.first_lane(t)).start, start);
  const float expected = 10.0f + layer::start(Curve::spring({0.3f, 0.0f}), start, -10.0f, 0.0f,
                                              1.0f / 256, 10.0f / 256)
                                     .eval(0.3)
                                     .displacement;
  EXPECT_FLOAT_EQ(value(t), expected);
}

// A negative delay starts at once but still dates the request: its expected end is the
// delayed start plus the nominal length. Delays that are not finite start at once, undated.
TEST_F(StoreTest, NegativeDelayStartsAtOnceAndDatesTheExpectedEnd) {
  advance(1.0);
  const uint32_t t = scalar(0.0f);
  Anim a = spring_anim(0.3f);
  a.delay = -0.25f;
  animate(t, 10.0f, a);
  EXPECT_EQ(store.pending_count(store.first_lane(t)), 0u);
  EXPECT_EQ(store.lane_layer(store.first_lane(t)).start, 1.0);
  EXPECT_EQ(store.track_expected_end(t), 1.0 + double(-0.25f) + double(0.3f));
  float target = 10.0f;
  for (const float bad : {NAN, INFINITY, -INFINITY}) {
    a.delay = bad;
    animate(t, target += 1.0f, a);
    EXPECT_EQ(store.pending_count(store.first_lane(t)), 0u);
    EXPECT_EQ(store.track_expected_end(t), 1.0 + double(0.3f)) << bad;
  }
}

TEST_F(StoreTest, TargetFollowsTheQueueToItsLastEntry) {
  const uint32_t t = scalar(0.0f);
  const uint32_t lane = store.first_lane(t);
  store.push_pending(lane, {Curve::instant(), 0.5, 4.0f, NAN, Blend::Replace});
  store.push_pending(lane, {Curve::instant(), 0.3, 9.0f, NAN, Blend::Replace});
  store.push_pending(lane, {Curve::instant(), 0.5, 6.0f, NAN, Blend::Replace});
  EXPECT_EQ(store.pending_count(lane), 3u);
  EXPECT_EQ(store.target<float>(kNode, kProp), 6.0f);  // equal starts keep insertion order
}

TEST_F(StoreTest, ReducedMotionJumpsPositionsAndFadesColours) {
  store.set_reduced_motion(true);
  const uint32_t pos = scalar(0.0f, 1, prop::OFFSET, 0);
  const uint32_t col = scalar(0.0f, 1, prop::FILL, 5);
  animate(pos, 10.0f, spring_anim(0.5f));
  animate(col, 1.0f, spring_anim(0.5f));
  EXPECT_EQ(store.lane_curve(store.first_lane(pos)), Curve::instant());
  EXPECT_EQ(store.lane_curve(store.first_lane(col)),
            Curve::eased(0.18f, Easing::cubic_bezier(kEaseInOut)));
  advance(0.09);
  EXPECT_EQ(value(pos), 10.0f);
  EXPECT_GT(value(col), 0.1f);
  EXPECT_LT(value(col), 0.9f);
  advance(0.2);
  EXPECT_EQ(value(col), 1.0f);
}

TEST_F(StoreTest, SetRawCancelsMotionAndItsToken) {
  const uint32_t t = scalar(0.0f);
  animate(t, 10.0f, spring_anim(0.3f, 0.0f, 5));
  advance(0.05);
  const float jump[] = {-3.0f};
  store.set_raw(t, jump);
  EXPECT_FALSE(store.is_live(t));
  EXPECT_EQ(value(t), -3.0f);
  EXPECT_EQ(velocity(t), 0.0f);
  EXPECT_TRUE(store.at_rest_on(t, jump));
  advance(0.06);
  EXPECT_THAT(store.sampled(), ElementsAre(store.track_id(t)));
  EXPECT_THAT(events(), ElementsAre(MotionEvent::completed(false, kProp, 5, kNode)));
}

TEST_F(StoreTest, PausedClockFreezesTracksAndResumesWhereTheyWere) {
  const uint32_t t = scalar(0.0f);
  animate(t, 10.0f, spring_anim(0.5f));
  advance(0.1);
  const float at_pause = value(t);
  store.set_node_time_scale(kNode, 0.0f);
  EXPECT_FALSE(store.running());
  EXPECT_TRUE(store.is_node_animating(kNode));
  advance(0.2);
  advance(5.0);
  EXPECT_EQ(value(t), at_pause);
  EXPECT_TRUE(store.is_live(t));  // never settled while its layers still run
  store.set_node_time_scale(kNode, 1.0f);
  EXPECT_TRUE(store.running());
  store.tick();
  EXPECT_FLOAT_EQ(value(t), at_pause);  // continues without a jump
  advance(5.05);
  EXPECT_FLOAT_EQ(value(t), store.lane_sample(store.first_lane(t), store.node_time(kNode)).value);
  EXPECT_NE(value(t), at_pause);
}

TEST_F(StoreTest, HalfSpeedClockRunsTracksAtHalfTheRate) {
  store.set_node_time_scale(kNode, 0.5f);
  const uint32_t slow = scalar(0.0f);
  const uint32_t fast = scalar(0.0f, 7, kProp);
  animate(slow, 10.0f, spring_anim(0.5f));
  animate(fast, 10.0f, spring_anim(0.5f));
  store.set_time(0.2);
  store.tick();
  const float slow_at_02 = value(slow);
  store.set_time(0.4);
  EXPECT_DOUBLE_EQ(store.node_time(kNode), 0.2);
  store.tick();
  EXPECT_FLOAT_EQ(value(fast), store.lane_sample(store.first_lane(fast), 0.4).value);
  EXPECT_NE(slow_at_02, value(slow));
  EXPECT_EQ(value(slow), store.lane_sample(store.first_lane(slow), 0.2).value);
}

TEST_F(StoreTest, NodesWithTheSameScaleShareOneClockUntilTheLastLeaves) {
  store.set_node_time_scale(1, 0.5f);
  store.set_node_time_scale(2, 0.5f);
  scalar(0.0f, 1, 0);
  store.set_time(1.0);
  EXPECT_EQ(store.node_time(1), 0.5);
  EXPECT_EQ(store.node_time(2), 0.5);
  store.remove_node(1);
  EXPECT_EQ(store.node_time_scale(1), 1.0f);
  EXPECT_EQ(store.node_time_scale(2), 0.5f);
  store.set_node_time_scale(2, 1.0f);
  store.set_node_time_scale(3, 0.25f);  // the released clock is reused, restarted on base time
  EXPECT_EQ(store.node_time(3), 1.0);
}

TEST_F(StoreTest, WaitingUntilReportsTheFirstDelayedStartOnlyWhenAllTracksWait) {
  const uint32_t a = scalar(0.0f, 1, 0);
  const uint32_t b = scalar(0.0f, 2, 0);
  Anim delayed = spring_anim();
  delayed.delay = 0.5f;
  animate(a, 1.0f, delayed);
  delayed.delay = 0.25f;
  animate(b, 1.0f, delayed);
  EXPECT_EQ(store.waiting_until(), 0.25);
  const uint32_t c = scalar(0.0f, 3, 0);
  animate(c, 1.0f, spring_anim());
  EXPECT_FALSE(store.waiting_until().has_value());
}

TEST_F(StoreTest, ShiftMovesValuesTargetsAndQueueWithoutDisturbingMotion) {
  const float init[] = {0.0f, 0.0f};
  const uint32_t t = store.ensure(kNode, prop::OFFSET, 0, init);
  const float targets[] = {10.0f, 20.0f};
  store.animate_raw(t, targets, spring_anim());
  advance(0.05);
  const uint32_t lane = store.first_lane(t);
  const float before = store.lane_sample(lane, 0.05).value;
  const float d[] = {5.0f, 0.0f};
  store.shift_track(t, d);
  EXPECT_FLOAT_EQ(store.lane_sample(lane, 0.05).value, before + 5.0f);
  EXPECT_EQ(store.lane_target(lane), 15.0f);
  EXPECT_EQ(store.lane_target(lane + 1), 20.0f);
  const auto v = store.velocity_of(kNode, prop::OFFSET);
  ASSERT_TRUE(v.has_value());
  EXPECT_GT((*v)[0], 0.0f);
}

TEST_F(StoreTest, SamplingAndTargetQueriesRefuseStaleHandles) {
  const float init[] = {0.0f, 0.0f};
  const uint32_t t = store.ensure(kNode, prop::OFFSET, 0, init);
  const float to[] = {4.0f, 8.0f};
  store.animate_raw(t, to, spring_anim());
  store.set_time(0.05);
  const uint32_t gen = store.track_id(t).generation;
  float values[2], velocities[2], targets[2];
  ASSERT_TRUE(store.sample_track(t, gen, values, velocities));
  EXPECT_GT(values[0], 0.0f);
  EXPECT_LT(values[0], 4.0f);
  EXPECT_GT(velocities[1], velocities[0]);
  EXPECT_EQ(store.lane_value(store.first_lane(t)), 0.0f);  // sampling leaves the store alone
  ASSERT_TRUE(store.targets_of(t, gen, targets));
  EXPECT_EQ(targets[1], 8.0f);
  EXPECT_FALSE(store.sample_track(t, gen + 1, values, velocities));
  EXPECT_FALSE(store.targets_of(t, gen + 1, targets));
  store.remove_node(kNode);
  EXPECT_FALSE(store.sample_track(t, gen, values, velocities));
  EXPECT_FALSE(store.is_node_animating(kNode));
  EXPECT_FALSE(store.find(kNode, prop::OFFSET).has_value());
}

TEST_F(StoreTest, UnlinkedTrackIsNoLongerReleasedWithItsNode) {
  const uint32_t a = scalar(0.0f, 1, 0);
  const uint32_t b = scalar(0.0f, 1, 1);
  store.unlink_node(1, a);
  store.remove_node(1);
  EXPECT_TRUE(store.alive(a));
  EXPECT_FALSE(store.alive(b));
}

TEST_F(StoreTest, AtRestOnComparesExactly) {
  const uint32_t t = scalar(1.0f);
  const float one[] = {1.0f};
  const float other[] = {1.0000001f};
  EXPECT_TRUE(store.at_rest_on(t, one));
  EXPECT_FALSE(store.at_rest_on(t, other));
  EXPECT_TRUE(store.at_rest_on(t, {}));
  animate(t, 2.0f, spring_anim());
  EXPECT_FALSE(store.at_rest_on(t, one));
}

TEST(StoreDeathTest, LaneCountMismatchIsAnEqualityAssertion) {
  AnimationStore store;
  const float two[] = {0, 0};
  const float four[] = {0, 0, 0, 0};
  store.ensure(42, 7, 0, two);
  EXPECT_DEATH(store.ensure(42, 7, 0, four),
               "property PropId\\(7\\) of NodeId\\(42\\) was created with 2 lanes, used with "
               "4\n  left: 2\n right: 4");
  EXPECT_DEATH(store.check_lanes(0, 1), "was created with 2 lanes, used with 1");
}

TEST(StoreDeathTest, LaneCountsOutsideOneToSixteenAreRejected) {
  AnimationStore store;
  std::vector<float> lanes(17, 0.0f);
  EXPECT_DEATH(store.ensure(1, 1, 0, std::span<const float>(lanes).first(0)),
               "assertion failed: n > 0 && n <= MAX_LANES");
  EXPECT_DEATH(store.ensure(1, 1, 0, lanes), "assertion failed: n > 0 && n <= MAX_LANES");
}

TEST(StoreDeathTest, IndicesOutsideTheArraysAreInvariantViolations) {
  AnimationStore store;
  const float one[] = {1.0f};
  const uint32_t t = store.ensure(1, 1, 0, one);
  EXPECT_DEATH(store.set_raw(t + 1, one), "animation store: track index out of range");
  EXPECT_DEATH(store.animate_raw(t + 5, one, Anim{}), "animation store: track index out of range");
  EXPECT_DEATH(store.lane_sample(9, 0.0), "animation store: lane index out of range");
}

}  // namespace
}  // namespace quon::motion
