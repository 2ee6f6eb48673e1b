// Series events from short hand-made series: snaps, flashes out and back or after a drift, and
// changes in two halves, with the settings the painted rules use at 60 frames a second.
#include "quon/motion_gate/check/series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace quon::motion_gate::check::series {
namespace series_test {
namespace {

using Series = std::vector<std::optional<PaintVec>>;

// Settings: flash window 24 frames (0.4 s), twice window 15, rest 0.04; snap and flash 1.
Settings settings() {
  return {
      .min_rest = 2, .twice_window = 15, .flash_window = 24, .snap = 1, .flash = 1, .rest = 0.04f};
}

// Values along the first lane.
Series along(std::initializer_list<float> xs) {
  Series s;
  for (float x : xs)
    s.push_back(PaintVec{x, 0, 0, 0, 0, 0});
  return s;
}

std::vector<Event> run(
    const Series& s, const Weight& w = [](uint64_t) { return 1.0f; }) {
  return events(s, settings(), w);
}

TEST(SeriesEvents, ShortOrGappySeriesGiveNothing) {
  EXPECT_TRUE(run({}).empty());
  EXPECT_TRUE(run(along({0})).empty());
  Series gappy = along({0, 0, 5, 0, 5, 0, 5});
  for (size_t i = 1; i < gappy.size(); i += 2)
    gappy[i].reset();
  EXPECT_TRUE(run(gappy).empty());
}

TEST(SeriesEvents, AStepBetweenStillFramesIsOneSnap) {
  EXPECT_EQ(run(along({0, 0, 0, 5, 5, 5})), (std::vector<Event>{{"snap", 3, 2, 3, 5}}));
  // Weighted below the snap threshold, the same step is nothing.
  EXPECT_TRUE(run(along({0, 0, 0, 5, 5, 5}), [](uint64_t) { return 0.1f; }).empty());
}

TEST(SeriesEvents, AOneFrameExcursionIsOneFlashAndItsStepBackNothing) {
  EXPECT_EQ(run(along({0, 0, 0, 5, 0, 0, 0})), (std::vector<Event>{{"flash", 3, 2, 5, 5}}));
}

TEST(SeriesEvents, AStepThatFollowsMotionIsNeitherSnapNorFlash) {
  EXPECT_TRUE(run(along({0, 2, 4, 6, 8, 14, 14, 14})).empty());
}

TEST(SeriesEvents, ADriftThatSnapsBackIsAFlashFromWhereItLeftRest) {
  const auto got = run(along({0, 0, 0, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 0, 0, 0}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rule, "flash");
  EXPECT_EQ(got[0].frame, 9u);
  EXPECT_EQ(got[0].from, 2u);
  EXPECT_EQ(got[0].to, 9u);
  EXPECT_NEAR(got[0].size, 1.2f, 1e-5);
}

// Two changes of three steps of 0.5 each (none reaches the snap threshold) with `still`
// frames between them; the second heads along `lane` (+1 or −1 times the first's direction
// on lane 0, or lane 1).
Series two_halves(size_t still, int direction, size_t lane = 0) {
  Series s = along({0, 0.5f, 1, 1.5f});
  for (size_t i = 0; i < still; ++i)
    s.push_back(s.back());
  for (int k = 1; k <= 3; ++k) {
    PaintVec v = *s.back();
    v[lane] += 0.5f * float(direction);
    s.push_back(v);
  }
  s.push_back(s.back());
  s.push_back(s.back());
  return s;
}

TEST(SeriesEvents, ChangesTwiceNeedsARestOfTwoFramesWithinTheWindowTheSameWay) {
  struct Case {
    size_t still;
    int direction;
    size_t lane;
    bool want;
  };
  const Case cases[] = {
      {2, 1, 0, true},   {1, 1, 0, false},  {15, 1, 0, true},
      {16, 1, 0, false}, {2, -1, 0, false}, {2, 1, 1, false},
  };
  for (const Case& c : cases) {
    const auto got = run(two_halves(c.still, c.direction, c.lane));
    if (!c.want) {
      EXPECT_TRUE(got.empty()) << c.still << " " << c.direction << " " << c.lane;
      continue;
    }
    const uint64_t second = 4 + c.still;
    EXPECT_EQ(got, (std::vector<Event>{{"changes-twice", second, 0, second + 2, 3}})) << c.still;
  }
}

TEST(SeriesEvents, ChangesTwiceIsDroppedWhenAHalfStartsAtAnEvent) {
  // The first half is one step that is itself a snap.
  Series s = along({0, 1.5f, 1.5f, 1.5f, 2, 2.5f, 3, 3, 3});
  EXPECT_EQ(run(s), (std::vector<Event>{{"snap", 1, 0, 1, 1.5f}}));
}

TEST(SeriesEvents, NotANumberNeverMakesAnEvent) {
  Series s = along({0, 0, 0, 5, 5, 5});
  EXPECT_TRUE(run(s, [](uint64_t) { return NAN; }).empty());
  (*s[3])[0] = NAN;
  EXPECT_TRUE(run(s).empty());
  Settings nan = settings();
  nan.snap = NAN;
  nan.flash = NAN;
  EXPECT_TRUE(events(along({0, 0, 0, 5, 5, 5}), nan, [](uint64_t) { return 1.0f; }).empty());
}

TEST(SeriesEvents, EventsComeOutInFrameOrderThoughPassTwoFindsItsLater) {
  // A change in two halves (frames 1 to 8), then a snap at frame 13: the snap is found first.
  Series s = two_halves(2, 1);
  for (float x : {3.0f, 3.0f, 8.0f, 8.0f, 8.0f})
    s.push_back(PaintVec{x, 0, 0, 0, 0, 0});
  EXPECT_EQ(run(s), (std::vector<Event>{{"changes-twice", 6, 0, 8, 3}, {"snap", 13, 12, 13, 5}}));
}

TEST(SeriesDistance, ToASegmentAndToADegenerateOne) {
  const PaintVec a{0, 0, 0, 0, 0, 0}, c{4, 0, 0, 0, 0, 0};
  EXPECT_FLOAT_EQ(distance_to_segment({2, 3, 0, 0, 0, 0}, a, c), 3);
  EXPECT_FLOAT_EQ(distance_to_segment({-3, 4, 0, 0, 0, 0}, a, c), 5);  // before a
  EXPECT_FLOAT_EQ(distance_to_segment({7, 4, 0, 0, 0, 0}, a, c), 5);   // past c
  EXPECT_FLOAT_EQ(distance_to_segment({0, 0, 0, 3, 4, 0}, a, a), 5);
  EXPECT_EQ(difference(c, a), c);
}

}  // namespace
}  // namespace series_test
}  // namespace quon::motion_gate::check::series
