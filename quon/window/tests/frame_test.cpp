// The window frame spring: retargeting keeps position and speed, sampling and the pixel grid.
#include "quon/window/frame.h"

#include <gtest/gtest.h>

namespace quon::window::frame {
namespace {

const motion::Spring kSpring = motion::Spring::make(0.3f, 0);

TEST(FrameAnim, WithoutASpringTheTargetHoldsAtOnce) {
  const Frame target{10, 20, 300, 200};
  const FrameAnim a = FrameAnim::retarget(std::nullopt, std::nullopt, {0, 0, 100, 100}, target, 5);
  EXPECT_EQ(a.end, 5);
  for (double t : {0.0, 5.0, 9.0}) {
    EXPECT_EQ(a.sample(t).frame, target);
    EXPECT_EQ(a.sample(t).velocity, (std::array<float, 4>{}));
  }
}

TEST(FrameAnim, RetargetingMidwayStartsFromTheSampledStateAndSpeed) {
  const FrameAnim first =
      FrameAnim::retarget(std::nullopt, kSpring, {0, 0, 100, 100}, {200, 0, 100, 100}, 1.0);
  EXPECT_GT(first.end, 1.0);
  const auto mid = first.sample(1.1);
  ASSERT_GT(mid.velocity[0], 0);
  const FrameAnim second = FrameAnim::retarget(first, kSpring, {}, {0, 0, 100, 100}, 1.1);
  EXPECT_EQ(second.from, mid.frame);
  EXPECT_EQ(second.velocity, mid.velocity);
  // Continuous: just after the retarget the window keeps moving the old way.
  EXPECT_GT(second.sample(1.101).frame[0], mid.frame[0]);
  EXPECT_EQ(second.sample(second.end).frame, (Frame{0, 0, 100, 100}));
}

TEST(FrameAnim, SamplesBeforeTheStartAreTheStartFrame) {
  const FrameAnim a = FrameAnim::retarget(std::nullopt, kSpring, {5, 6, 7, 8}, {50, 60, 70, 80}, 2);
  EXPECT_EQ(a.sample(1.0).frame, (Frame{5, 6, 7, 8}));
}

TEST(FrameAnim, ShiftMovesBothEndsButNotTheSize) {
  FrameAnim a = FrameAnim::retarget(std::nullopt, kSpring, {0, 0, 10, 10}, {100, 50, 20, 20}, 0);
  a.shift(5, 0);
  EXPECT_EQ(a.from, (Frame{5, 0, 10, 10}));
  EXPECT_EQ(a.target, (Frame{105, 50, 20, 20}));
}

TEST(Snap, RoundsToThePixelGridHalvesAwayFromZero) {
  struct Case {
    float v, scale, want;
  };
  const Case cases[] = {{10.25f, 2, 10.5f}, {10.2f, 2, 10.0f}, {-10.25f, 2, -10.5f},
                        {10.5f, 1, 11.0f},  {10.4f, 1, 10.0f}, {1.0f / 3, 3, 1.0f / 3}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(snap({c.v, 0, 0, 0}, c.scale)[0], c.want) << c.v;
}

}  // namespace
}  // namespace quon::window::frame
