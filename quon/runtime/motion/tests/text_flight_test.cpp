// Text flights: progress, cross-fades and a landing that draws exactly where the text will be.
#include "quon/runtime/motion/text_flight.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quon::runtime {
namespace {

const motion::FRect kFrom{10, 20, 100, 16};
const motion::FRect kTo{300, 400, 120, 16};

motion::TextFlight flight() {
  return motion::TextFlight::make("a/msg", "b/msg", kFrom, kTo, {}, 2, 5.0);
}

TEST(TextFlight, ReducedMotionCrossFadesInPlaceOverFifteenHundredths) {
  motion::TextFlight f = flight();
  auto [out, in] = f.alphas_for(kTo, true, 5.075);
  EXPECT_NEAR(out, 0.5f, 1e-6f);
  EXPECT_NEAR(in, 0.5f, 1e-6f);
  EXPECT_FALSE(f.measure(kTo, true, 5.075));
  EXPECT_EQ(f.current, kTo);
  EXPECT_TRUE(f.measure(kTo, true, 5.15));
}

TEST(TextFlight, FadesDependOnWhetherTheTextReflowed) {
  motion::TextFlight f = flight();
  // Find the time at which the progress is 0.2.
  double t = 5;
  while (f.progress(false, t) < 0.2f)
    t += 1e-5;
  float p = f.progress(false, t);
  auto same = f.alphas_for(kTo, false, t);
  EXPECT_NEAR(same.first, 1 - p / 0.4f, 1e-6f);
  EXPECT_NEAR(same.second, 2 * p, 1e-6f);
  motion::FRect taller = kTo;
  taller[3] = kFrom[3] + 3;
  auto reflowed = f.alphas_for(taller, false, t);
  EXPECT_NEAR(reflowed.first, 1 - 4 * p, 1e-5f);
  EXPECT_NEAR(reflowed.second, (p - 0.1f) / 0.3f, 1e-5f);
}

// Frames at 120 Hz up to the landing: the rectangle moves without jumps larger than the
// flight's pace, and the landing frame is exactly at the target with the new text fully in.
TEST(TextFlight, LandsContinuously) {
  motion::TextFlight f = flight();
  motion::FRect previous = f.current;
  bool landed = false;
  double t = 5;
  for (int frame = 0; frame < 240 && !landed; ++frame) {
    t += 1.0 / 120;
    landed = f.measure(kTo, false, t);
    for (size_t i = 0; i < 4; ++i)
      ASSERT_LE(std::fabs(f.current[i] - previous[i]), 60.0f) << "frame " << frame;
    previous = f.current;
  }
  ASSERT_TRUE(landed);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(f.current[i], kTo[i], 1e-4f);
  auto [out, in] = f.alphas_for(kTo, false, t);
  EXPECT_NEAR(out, 0, 1e-4f);
  EXPECT_NEAR(in, 1, 1e-4f);
  // Just before the end, the flight is already within a hair of its target.
  motion::FRect before = kFrom;
  motion::TextFlight g = flight();
  g.measure(kTo, false, g.end() - 1e-6);
  before = g.current;
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(before[i], kTo[i], std::fabs(kTo[i] - kFrom[i]) / 512);
}

TEST(Launches, KeepOnlyFlyingNodesInOrder) {
  motion::flights::Launches l;
  l.entries = {{1}, {2}, {3}};
  const std::pair<NodeId, std::string> flying[] = {{3, "c"}, {1, "a"}};
  l.keep(flying);
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[0].node, 1u);
  EXPECT_EQ(l.entries[1].node, 3u);
  EXPECT_TRUE(l.flying(3));
  EXPECT_FALSE(l.flying(2));
}

TEST(Launches, SamplesWithADifferentReferenceKeepTheVelocity) {
  quon::motion::Scene scene;
  motion::flights::Launches l;
  l.entries = {{7}};
  l.offset_fix(scene, 7, {0, 0}, 1, 1.0);
  l.offset_fix(scene, 7, {10, 0}, 1, 1.5);
  EXPECT_EQ(l.entries[0].velocity, (std::array<float, 2>{20, 0}));
  l.offset_fix(scene, 7, {50, 0}, 2, 2.0);
  EXPECT_EQ(l.entries[0].velocity, (std::array<float, 2>{20, 0}));
  EXPECT_EQ(l.carried(scene, 7), (std::array<float, 2>{0, 0}));  // no travel: arrived
}

}  // namespace
}  // namespace quon::runtime
