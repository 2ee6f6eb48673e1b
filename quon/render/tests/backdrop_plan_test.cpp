// Backdrop blur planning: levels and blend from the radius, regions and pyramid origins, the
// four-record limit, pyramid sizing and the level uniform.
#include <gtest/gtest.h>

#include <cstring>

#include "quon/render/backdrop_blur.h"

namespace quon::render::backdrop_blur {
namespace {

Instance backdrop(float x, float y, float w, float h, float radius) {
  Instance r;
  r.rect = {x, y, w, h};
  r.fill = {0, 0, 0, 1};
  r.params = {radius, 13, 0, 1};
  r.clip = display::kNoClip;
  return r;
}

TEST(BackdropLevels, RadiusPicksTheLevelCountAndTheBlendBetweenTheLastTwo) {
  auto blend = [](float r, uint32_t n) {
    const float lo = kLadder[n - 1], hi = kLadder[n];
    return (r * r - lo * lo) / (hi * hi - lo * lo);
  };
  struct Case {
    float radius;
    uint32_t count;
    float t;
    float margin;
  };
  const Case cases[] = {
      {3, 1, blend(3, 1), 11},      {200, 6, 1, 3 * 156.2f + 2},
      {0.5f, 1, 0, 3.5f},  // clamped up to 1.58 for the levels, its own radius for the margin
      {4.53f, 1, 1, 3 * 4.53f + 2}, {4.54f, 2, blend(4.54f, 2), 3 * 4.54f + 2},
      {80, 6, blend(80, 6), 242},
  };
  for (const auto& c : cases) {
    const Levels l = levels_for(c.radius);
    EXPECT_EQ(l.count, c.count) << c.radius;
    EXPECT_NEAR(l.t, c.t, 1e-5) << c.radius;
    EXPECT_NEAR(l.margin, c.margin, 1e-4) << c.radius;
  }
}

TEST(BackdropPlan, RegionsAreClampedToTheWindowAndOriginsAlignedToTheLevels) {
  std::vector<Instance> list{backdrop(0, 0, 50, 40, 3), backdrop(100, 90, 60, 30, 10)};
  const uint32_t indices[] = {0, 1};
  auto p = plan(list, indices, 400, 300);
  ASSERT_EQ(p.records.size(), 2u);
  const Record& a = p.records[0];
  EXPECT_EQ(a.origin, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(a.low, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(a.high, (std::array<float, 2>{61, 51}));
  EXPECT_EQ(a.levels, 1u);
  const Record& b = p.records[1];
  EXPECT_EQ(b.levels, 3u);
  EXPECT_EQ(b.low, (std::array<float, 2>{68, 58}));
  // Aligned to 2^(3 + 1) = 16.
  EXPECT_EQ(b.origin, (std::array<float, 2>{64, 48}));
  EXPECT_EQ(b.slot, 1u);
  // Half of (192 - 64, 152 - 48), rounded up to 64.
  EXPECT_EQ(p.needed, (std::array<uint32_t, 2>{64, 64}));
  std::vector<Instance> wide{backdrop(0, 0, 390, 10, 2)};
  const uint32_t one[] = {0};
  EXPECT_EQ(plan(wide, one, 400, 300).needed, (std::array<uint32_t, 2>{256, 64}));
}

TEST(BackdropPlan, AFifthRecordIsNotPlannedAndEmptyRegionsStillCount) {
  std::vector<Instance> list;
  std::vector<uint32_t> indices;
  list.push_back(backdrop(500, 500, 10, 10, 2));  // outside the window: dropped
  for (int i = 0; i < 4; ++i)
    list.push_back(backdrop(float(10 * i), 10, 5, 5, 2));
  for (uint32_t i = 0; i < list.size(); ++i)
    indices.push_back(i);
  auto p = plan(list, indices, 100, 100);
  ASSERT_EQ(p.records.size(), 3u);
  EXPECT_EQ(p.records[0].index, 1u);
  EXPECT_EQ(p.records[2].index, 3u);
  EXPECT_EQ(p.records[2].slot, 2u);
}

TEST(BackdropPyramid, GrowsToTheNeedAndKeepsItsSizeUnderTheCap) {
  struct Case {
    std::array<uint32_t, 2> needed, current;
    uint32_t w, h;
    std::array<uint32_t, 2> size;
  };
  const Case cases[] = {
      {{64, 64}, {0, 0}, 1000, 600, {64, 64}},
      {{64, 64}, {2048, 2048}, 1000, 600, {576, 384}},  // cap: 512 + 64, 320 + 64
      {{128, 64}, {576, 64}, 1000, 600, {576, 64}},
      {{640, 64}, {64, 64}, 1000, 600, {640, 64}},  // the need wins over the cap
      {{64, 64}, {512, 512}, 1001, 600, {512, 384}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pyramid_size(c.needed, c.current, c.w, c.h), c.size) << c.current[0];
}

TEST(BackdropLevelUniform, SlotsMapPyramidLevelsAndTheWindow) {
  Record r;
  r.low = {68, 58};
  r.high = {192, 152};
  r.levels = 3;
  r.t = 0.25f;
  r.origin = {64, 48};
  r.slot = 1;
  auto bytes = level_uniform(std::span(&r, 1), {128, 64}, 400, 300);
  ASSERT_EQ(bytes.size(), 2 * kBlockBytes);
  auto level = [&](uint32_t j) {
    Level l;
    std::memcpy(&l, bytes.data() + kBlockBytes + j * kSlotBytes, sizeof l);
    return l;
  };
  EXPECT_EQ(level(0).w[0], 1);
  EXPECT_EQ(level(2).w[0], 0.25f);
  EXPECT_EQ(level(3).w[0], 1);
  EXPECT_EQ(level(1).region,
            (std::array<float, 4>{4.0f / 256, 10.0f / 128, 128.0f / 256, 104.0f / 128}));
  EXPECT_EQ(level(1).map, (std::array<float, 4>{1, 1, 0, 0}));
  EXPECT_EQ(level(1).place, (std::array<float, 4>{64, 48, 256, 128}));
  const Level top = level(7);
  EXPECT_EQ(top.w[0], 1);
  EXPECT_EQ(top.region,
            (std::array<float, 4>{68.0f / 400, 58.0f / 300, 192.0f / 400, 152.0f / 300}));
  EXPECT_EQ(top.map, (std::array<float, 4>{256.0f / 400, 128.0f / 300, 64.0f / 400, 48.0f / 300}));
}

}  // namespace
}  // namespace quon::render::backdrop_blur
