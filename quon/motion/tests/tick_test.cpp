// The store's tick: sampling, settling, retirement of additive layers, delayed starts and the
// sampled and event lists it leaves for the scene.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "quon/motion/store/animation_store.h"

namespace quon::motion {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TickTest : public ::testing::Test {
 protected:
  uint32_t scalar(NodeId node, float v = 0.0f) {
    const float lanes[] = {v};
    return store.ensure(node, prop::OPACITY, 3, lanes);
  }
  void animate(uint32_t track, float target, Anim anim) {
    const float t[] = {target};
    store.animate_raw(track, t, anim);
  }
  static Anim spring(float d, uint64_t token = 0) {
    Anim a;
    a.curve = Curve::spring(Spring::make(d, 0.0f));
    a.token = token;
    return a;
  }
  float value(uint32_t t) { return store.lane_value(store.first_lane(t)); }
  void advance(double to) {
    store.set_time(to);
    store.tick();
  }
  std::vector<MotionEvent> events() { return {store.events().begin(), store.events().end()}; }

  AnimationStore store;
};

TEST_F(TickTest, FirstTickReflectsTheNewMotionAndSettlesExactlyAtThePlannedEnd) {
  const uint32_t t = scalar(1);
  animate(t, 1.0f, spring(0.3f, 9));
  const double end = store.lane_layer(store.first_lane(t)).end;
  store.tick();
  EXPECT_THAT(store.sampled(), ElementsAre(store.track_id(t)));
  EXPECT_EQ(value(t), 0.0f);
  advance(end - 1e-9);
  EXPECT_LT(value(t), 1.0f);
  EXPECT_TRUE(store.is_live(t));
  advance(end);
  EXPECT_EQ(value(t), 1.0f);
  EXPECT_EQ(store.lane_velocity_raw(store.first_lane(t)), 0.0f);
  EXPECT_FALSE(store.is_live(t));
  EXPECT_THAT(events(), ElementsAre(MotionEvent::settled(prop::OPACITY, store.track_id(t), 1),
                                    MotionEvent::completed(true, prop::OPACITY, 9, 1)));
  advance(end + 1.0);  // settled tracks cost nothing and old events are dropped
  EXPECT_THAT(store.sampled(), IsEmpty());
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(TickTest, StartedAndSettledWithinOneFrameReportsSettledThatFrame) {
  const uint32_t t = scalar(1);
  Anim instant;
  instant.curve = Curve::instant();
  instant.token = 3;
  animate(t, 0.5f, instant);
  store.tick();
  EXPECT_EQ(value(t), 0.5f);
  EXPECT_THAT(events(), ElementsAre(MotionEvent::settled(prop::OPACITY, store.track_id(t), 1),
                                    MotionEvent::completed(true, prop::OPACITY, 3, 1)));
}

TEST_F(TickTest, ExpiredAdditiveLayerIsReleasedAndTheMainLayerCarriesOn) {
  const uint32_t t = scalar(1);
  const uint32_t lane = store.first_lane(t);
  Anim slow;
  slow.curve = Curve::eased(1.0f, Easing::linear());
  animate(t, 10.0f, slow);
  advance(0.1);
  Anim quick;
  quick.curve = Curve::eased(0.2f, Easing::linear());
  animate(t, 12.0f, quick);
  ASSERT_EQ(store.extra_count(lane), 1u);
  advance(0.2);
  EXPECT_EQ(store.extra_count(lane), 1u);
  advance(0.31);  // the extra layer ended at 0.3
  EXPECT_EQ(store.extra_count(lane), 0u);
  const float main_only = 12.0f + store.lane_layer(lane).eval(0.31).displacement;
  EXPECT_FLOAT_EQ(value(t), main_only);
  advance(1.0);
  EXPECT_EQ(value(t), 12.0f);
  EXPECT_FALSE(store.is_live(t));
}

TEST_F(TickTest, WaitingTrackIsSampledOnceThenSkippedUntilItsStartComesDue) {
  const uint32_t t = scalar(1);
  Anim a = spring(0.3f);
  a.delay = 0.5f;
  animate(t, 1.0f, a);
  advance(0.1);
  EXPECT_THAT(store.sampled(), ElementsAre(store.track_id(t)));
  advance(0.2);
  EXPECT_THAT(store.sampled(), IsEmpty());
  advance(0.4);
  EXPECT_THAT(store.sampled(), IsEmpty());
  EXPECT_EQ(value(t), 0.0f);
  advance(0.55);
  EXPECT_THAT(store.sampled(), ElementsAre(store.track_id(t)));
  EXPECT_EQ(store.lane_layer(store.first_lane(t)).start, 0.5);  // its own start, not 0.55
  EXPECT_GT(value(t), 0.0f);
}

TEST_F(TickTest, PausedTrackIsSampledOnceThenSkipped) {
  const uint32_t t = scalar(1);
  animate(t, 1.0f, spring(0.3f));
  store.set_node_time_scale(1, 0.0f);
  advance(0.1);
  EXPECT_THAT(store.sampled(), ElementsAre(store.track_id(t)));
  advance(0.2);
  EXPECT_THAT(store.sampled(), IsEmpty());
  EXPECT_TRUE(store.is_live(t));
}

TEST_F(TickTest, JumpedTrackIsInTheNextSampledListWithItsCancelledToken) {
  const uint32_t t = scalar(1);
  animate(t, 1.0f, spring(0.3f, 4));
  advance(0.05);
  const float jump[] = {0.25f};
  store.set_raw(t, jump);
  advance(0.1);
  EXPECT_THAT(store.sampled(), ElementsAre(store.track_id(t)));
  EXPECT_THAT(events(), ElementsAre(MotionEvent::completed(false, prop::OPACITY, 4, 1)));
}

TEST_F(TickTest, ChangedEntryOfAReleasedAndReusedSlotIsDropped) {
  const uint32_t t = scalar(1);
  const float jump[] = {0.25f};
  store.set_raw(t, jump);
  store.free_track(t);
  const uint32_t u = scalar(2);
  ASSERT_EQ(u, t);
  store.tick();
  EXPECT_THAT(store.sampled(), IsEmpty());
}

TEST_F(TickTest, TracksSettlingAtTheGapAndTheEndBothLeaveTheLiveList) {
  std::vector<uint32_t> tracks;
  for (NodeId n = 1; n <= 4; ++n)
    tracks.push_back(scalar(n));
  animate(tracks[0], 1.0f, spring(0.1f));
  animate(tracks[1], 1.0f, spring(2.0f));
  animate(tracks[2], 1.0f, spring(2.0f));
  animate(tracks[3], 1.0f, spring(0.1f));
  advance(0.01);
  ASSERT_EQ(store.live_count(), 4u);
  advance(0.6);
  EXPECT_EQ(store.live_count(), 2u);
  EXPECT_FALSE(store.is_live(tracks[0]));
  EXPECT_FALSE(store.is_live(tracks[3]));
  EXPECT_EQ(value(tracks[0]), 1.0f);
  EXPECT_EQ(value(tracks[3]), 1.0f);
  EXPECT_TRUE(store.is_live(tracks[1]));
  EXPECT_TRUE(store.is_live(tracks[2]));
}

TEST_F(TickTest, EventsRecordedBetweenTicksSurviveTheNextTickAndAreDroppedAfter) {
  const uint32_t t = scalar(1);
  animate(t, 1.0f, spring(0.3f, 1));
  animate(t, 0.5f, spring(0.3f, 2));  // replaces token 1
  advance(0.01);
  EXPECT_THAT(events(), ElementsAre(MotionEvent::completed(false, prop::OPACITY, 1, 1)));
  advance(0.02);
  EXPECT_THAT(events(), IsEmpty());
}

}  // namespace
}  // namespace quon::motion
