// Layout animation, travel paths with interruption and hand-over, and trailing riders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quon/motion/scene/scene.h"
#include "quon/motion/tests/scene_fixture.h"

namespace quon::motion {
namespace {

using testing::insert_spec;
using testing::SceneTest;

LayoutAnim travel(float duration = 0.5f) {
  LayoutAnim a = LayoutAnim::spring(duration, 0.0f);
  a.travel = true;
  return a;
}

Anim spring_anim(float duration) {
  Anim a;
  a.curve = Curve::spring(Spring::make(duration, 0.0f));
  return a;
}

class Layout : public SceneTest {
 protected:
  void SetUp() override {
    scene_.insert_delayed(1, insert_spec({20, 20, 400, 400}), false, 0);
    scene_.insert_delayed(2, insert_spec({10, 10, 50, 50}, 1), false, 0);
    step();
  }
  // Largest per-frame step of the node's presented origin over `frames` frames.
  float largest_step(NodeId id, int frames) {
    float worst = 0;
    Presented last = shown(id);
    for (int i = 0; i < frames; ++i) {
      step();
      const Presented now = shown(id);
      worst = std::fmax(worst, std::hypot(now.rect.x - last.rect.x, now.rect.y - last.rect.y));
      last = now;
    }
    return worst;
  }
  uint32_t frame_track() { return *scene_.store().find(2, prop::FRAME); }
};

TEST_F(Layout, ANewFrameAnimatesAndSettlesOnTheRect) {
  scene_.set_frame_drawn(2, {110, 10, 50, 50}, LayoutAnim::spring(0.3f, 0.0f));
  step();
  EXPECT_GT(shown(2).rect.x, 30.0f);
  EXPECT_LT(shown(2).rect.x, 130.0f);
  settle();
  EXPECT_EQ(shown(2).rect, (Rect{130, 30, 50, 50}));
}

TEST_F(Layout, TheSameRectTwiceStartsNothingTheSecondTime) {
  scene_.set_frame_drawn(2, {110, 10, 50, 50}, LayoutAnim::spring(0.3f, 0.0f));
  const uint32_t epoch = scene_.store().track_epoch(frame_track());
  scene_.set_frame_drawn(2, {110, 10, 50, 50}, LayoutAnim::spring(0.3f, 0.0f));
  EXPECT_EQ(scene_.store().track_epoch(frame_track()), epoch);
}

TEST_F(Layout, InstantChangeTowardTheRunningTargetKeepsTheAnimationDuringAnApply) {
  scene_.set_frame_drawn(2, {110, 10, 50, 50}, LayoutAnim::spring(0.3f, 0.0f));
  step();
  scene_.set_same_target_check(true);
  scene_.set_frame_drawn(2, {110.0005f, 10, 50, 50}, LayoutAnim::instant());
  scene_.set_same_target_check(false);
  EXPECT_TRUE(scene_.store().is_live(frame_track()));
  scene_.set_frame_drawn(2, {110.0005f, 10, 50, 50}, LayoutAnim::instant());
  EXPECT_FALSE(scene_.store().is_live(frame_track()));
  scene_.present();
  EXPECT_NEAR(shown(2).rect.x, 130.0f, 0.01f);
}

TEST_F(Layout, EdgePairsLeadWithTheEdgeOnTheSideOfTheMove) {
  LayoutAnim a;
  a.edges = {spring_anim(0.2f), spring_anim(0.8f)};
  scene_.set_frame_drawn(2, {10, 10, 150, 50}, a);  // grows to the right
  const uint32_t first = scene_.store().first_lane(frame_track());
  EXPECT_EQ(scene_.store().lane_curve(first + 2).duration(), 0.2f);
  EXPECT_EQ(scene_.store().lane_curve(first + 0).kind(), Curve::Kind::Instant);  // unmoved
  settle();
  scene_.set_frame_drawn(2, {60, 10, 100, 50}, a);  // shrinks from the left: moves right
  EXPECT_EQ(scene_.store().lane_curve(first + 0).duration(), 0.8f);
  settle();
  scene_.set_frame_drawn(2, {60, 10, 50, 50}, a);  // shrinks from the right: moves left
  EXPECT_EQ(scene_.store().lane_curve(first + 2).duration(), 0.8f);
  settle();
  scene_.set_frame_drawn(2, {0, 10, 50, 50}, a);  // moves left: the left edge leads
  EXPECT_EQ(scene_.store().lane_curve(first + 0).duration(), 0.2f);
  EXPECT_EQ(scene_.store().lane_curve(first + 2).duration(), 0.8f);
}

TEST_F(Layout, WidthLeadsShortensOnlyTheHorizontalSpring) {
  const LayoutAnim a = LayoutAnim::spring(0.5f, 0.1f).width_leads();
  EXPECT_EQ(a.horizontal.curve.duration(), 0.5f * 0.78f);
  EXPECT_EQ(a.vertical.curve.duration(), 0.5f);
  LayoutAnim eased;
  eased.horizontal.curve = Curve::eased(0.3f, Easing::linear());
  EXPECT_EQ(eased.width_leads().horizontal.curve, eased.horizontal.curve);
}

TEST_F(Layout, ATravelFliesInWorldSpaceAndLands) {
  scene_.set_frame_drawn(2, {200, 300, 50, 50}, travel());
  EXPECT_TRUE(scene_.is_travelling(2));
  scene_.present();
  EXPECT_EQ(shown(2).rect, (Rect{30, 30, 50, 50}));
  EXPECT_EQ(shown(2).flags & 0x300u, 0x300u);  // travel counts as frame motion
  step();
  EXPECT_GT(shown(2).rect.x, 30.0f);
  settle();
  EXPECT_FALSE(scene_.is_travelling(2));
  EXPECT_EQ(shown(2).rect, (Rect{220, 320, 50, 50}));
  EXPECT_EQ(scene_.store().target<Rect>(2, prop::FRAME), (Rect{200, 300, 50, 50}));
  EXPECT_FALSE(scene_.store().find(2, prop::TRAVEL).has_value());
}

TEST_F(Layout, AnInterruptedTravelRetargetsWithoutAJump) {
  scene_.set_frame_drawn(2, {200, 300, 50, 50}, travel());
  const float before = largest_step(2, 9);
  auto [a, b] = around(2, [&] { scene_.set_frame_drawn(2, {300, 0, 50, 50}, travel()); });
  expect_same_look(a, b);
  EXPECT_TRUE(scene_.is_travelling(2));
  // The new path starts with the old motion: no step much larger than before.
  EXPECT_LT(largest_step(2, 3), before * 1.5f);
  settle();
  EXPECT_EQ(shown(2).rect, (Rect{320, 20, 50, 50}));
}

TEST_F(Layout, ALayoutChangeDuringATravelTakesOverItsMotion) {
  scene_.set_frame_drawn(2, {200, 300, 50, 50}, travel());
  run(0.15);
  const auto [edges, velocity] = scene_.exact_world(*scene_.slot(2));
  auto [a, b] = around(2, [&] {
    scene_.set_frame_drawn(2, {200, 300, 50, 50}, LayoutAnim::spring(0.4f, 0.0f));
  });
  expect_same_look(a, b);
  EXPECT_FALSE(scene_.is_travelling(2));
  const auto [edges2, velocity2] = scene_.exact_world(*scene_.slot(2));
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(edges2[i], edges[i], 1e-3f);
    EXPECT_NEAR(velocity2[i], velocity[i], 1e-2f * std::fabs(velocity[i]) + 1e-3f);
  }
  settle();
  EXPECT_EQ(shown(2).rect, (Rect{220, 320, 50, 50}));
}

TEST_F(Layout, PathLeadIsTheRemainingOffsetForSameSizedTravels) {
  scene_.set_frame_drawn(2, {200, 300, 50, 50}, travel());
  const auto lead = scene_.path_lead(2);
  ASSERT_TRUE(lead.has_value());
  EXPECT_FLOAT_EQ((*lead)[0], -190.0f);
  EXPECT_FLOAT_EQ((*lead)[1], -290.0f);
  EXPECT_FALSE(scene_.path_lead(1).has_value());
  scene_.land_path(2);
  scene_.set_frame_drawn(2, {0, 0, 80, 50}, travel());
  EXPECT_FALSE(scene_.path_lead(2).has_value());  // different sizes
}

TEST_F(Layout, ProgressVelocityIsZeroWhenSourceAndDestinationCoincide) {
  Edges from{30, 500, 30, 500, 80, 500, 80, 500};
  scene_.start_path(*scene_.slot(2), from, travel());
  const auto v = scene_.store().velocity_of(2, prop::TRAVEL);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)[0], 0.0f);
  EXPECT_EQ((*v)[1], 0.0f);
}

TEST_F(Layout, TravelFromAWorldRectangle) {
  scene_.travel_from(2, 0, 0, 10, 10, travel());
  scene_.present();
  EXPECT_EQ(shown(2).rect, (Rect{0, 0, 10, 10}));
  settle();
  EXPECT_EQ(shown(2).rect, (Rect{30, 30, 50, 50}));
  scene_.travel_from(77, 0, 0, 1, 1, travel());  // not in the scene
  EXPECT_FALSE(scene_.contains(77));
}

TEST_F(Layout, LandFrameJumpsAndEndsTravels) {
  scene_.set_frame_drawn(2, {200, 300, 50, 50}, travel());
  run(0.1);
  scene_.land_frame(2, {5, 5, 5, 5});
  EXPECT_FALSE(scene_.is_travelling(2));
  scene_.present();
  EXPECT_EQ(shown(2).rect, (Rect{25, 25, 5, 5}));
}

TEST_F(Layout, ReducedMotionTravelsAnimateTheFrameInstead) {
  scene_.set_reduced_motion(true);
  scene_.set_frame_drawn(2, {200, 300, 50, 50}, travel());
  EXPECT_FALSE(scene_.is_travelling(2));
  step();
  EXPECT_EQ(shown(2).rect, (Rect{220, 320, 50, 50}));  // frame motion is instant
}

TEST_F(Layout, ChildrenOfATravellingParentLandWithIt) {
  scene_.insert_delayed(3, insert_spec({5, 5, 10, 10}, 2), false, 0);
  step();
  scene_.set_frame_drawn(2, {200, 300, 50, 50}, travel());
  scene_.present();
  EXPECT_EQ(shown(3).rect, (Rect{35, 35, 10, 10}));
  settle();
  EXPECT_EQ(shown(3).rect, (Rect{225, 325, 10, 10}));
}

class Trailing : public SceneTest {
 protected:
  void SetUp() override {
    scene_.insert_delayed(1, insert_spec({0, 0, 100, 20}), false, 0);
    scene_.insert_delayed(2, insert_spec({80, 0, 20, 20}, 1), false, 0);
    scene_.set_ride_trailing(2, true);
    step();
  }
};

TEST_F(Trailing, ARiderFollowsTheParentsAnimatedRightEdge) {
  scene_.set_frame_drawn(1, {0, 0, 140, 20}, LayoutAnim::spring(0.4f, 0.0f));
  scene_.present();
  EXPECT_EQ(shown(2).rect.x, 80.0f);  // 40 left of its new resting place
  EXPECT_EQ(scene_.node(*scene_.slot(2)).rest.x, 120.0f);
  for (int i = 0; i < 12; ++i) {
    step();
    const Presented parent = shown(1);
    EXPECT_NEAR(shown(2).rect.x, parent.rect.x + parent.rect.w - 20.0f, 0.02f);
  }
  settle();
  EXPECT_EQ(shown(2).rect.x, 120.0f);
  EXPECT_FALSE(scene_.store().find(2, prop::FRAME).has_value());  // no animation of its own
}

// A parent's frame track stores edges, so its width reads back as (x + w) - x, which need not
// be w in single precision; the rider's resting place takes the same trailing shift as its
// current place and a settled rider is not reported as moving.
TEST_F(Trailing, ASettledRiderIsNotMovingWhenTheParentsEdgesRoundItsWidth) {
  scene_.set_frame_drawn(1, {10.1f, 0, 33.3f, 20}, LayoutAnim::spring(0.3f, 0.0f));
  settle();
  const auto lanes = scene_.values(*scene_.slot(1), prop::FRAME);
  ASSERT_EQ(lanes.size(), 4u);
  ASSERT_NE(lanes[2] - lanes[0], 33.3f);  // the rounding this case is about
  EXPECT_EQ(scene_.rest(2), std::nullopt);
  EXPECT_EQ(scene_.rest(1), std::nullopt);
}

TEST_F(Trailing, ARiderWithAFrameTrackIsShiftedWithoutDisturbingItsMotion) {
  scene_.set_frame_drawn(2, {80, 30, 20, 20}, LayoutAnim::spring(0.4f, 0.0f));
  step();
  const uint32_t track = *scene_.store().find(2, prop::FRAME);
  const float y = scene_.store().lane_value(scene_.store().first_lane(track) + 1);
  scene_.land_frame(1, {0, 0, 130, 20});
  EXPECT_EQ(scene_.store().targets4(track), (std::array<float, 4>{110, 30, 130, 50}));
  EXPECT_EQ(scene_.store().lane_value(scene_.store().first_lane(track) + 1), y);
  EXPECT_TRUE(scene_.store().is_live(track));
}

TEST_F(Trailing, RidingIsOnlyMarkedDirtyOnChange) {
  scene_.set_ride_trailing(2, true);
  EXPECT_TRUE(step().presented.empty());
  scene_.set_ride_trailing(2, false);
  EXPECT_EQ(step().presented.size(), 1u);
}

}  // namespace
}  // namespace quon::motion
