// The material radius, the mode switch and the transactional-present rule.
#include "quon/platform/system_material.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quon::platform::system_material {
namespace system_material_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(MaterialRadius, IsTheLargestCornerCappedAtHalfTheShorterSide) {
  struct Case {
    std::array<float, 4> corners;
    float width, height, want;
  } cases[] = {
      {{4, 30, 8, 2}, 40, 20, 10},           {{4, 6, 8, 2}, 40, 20, 8},
      {{-1, -2, -3, -4}, 40, 20, 0},         {{kNaN, 5, kNaN, 3}, 40, 20, 5},
      {{kNaN, kNaN, kNaN, kNaN}, 40, 20, 0}, {{30, 0, 0, 0}, kNaN, 20, 10},
      {{30, 0, 0, 0}, kNaN, kNaN, 30},       {{30, 0, 0, 0}, 0, 20, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clamp_radius(c.corners, c.width, c.height), c.want)
        << c.corners[0] << " " << c.corners[1] << " on " << c.width << " x " << c.height;
}

TEST(MaterialMode, TrimmedAndCaseSensitive) {
  struct Case {
    std::optional<std::string_view> value;
    MaterialMode want;
  } cases[] = {
      {std::nullopt, MaterialMode::Default},
      {"", MaterialMode::Default},
      {"0", MaterialMode::Off},
      {"off", MaterialMode::Off},
      {" legacy ", MaterialMode::Legacy},
      {"\tunsynced\n", MaterialMode::Unsynced},
      {"Legacy", MaterialMode::Default},
      {"OFF", MaterialMode::Default},
      {"1", MaterialMode::Default},
      {"off please", MaterialMode::Default},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_mode(c.value), c.want) << (c.value ? *c.value : "unset");
}

TEST(PresentFlag, TheLayerHearsOnlyOfChangesOfTheEffectiveValue) {
  PresentFlag f;
  std::vector<bool> told;
  auto set = [&](bool on) { told.push_back(on); };
  f.apply(set);
  f.requested = true;
  f.apply(set);
  f.materials = true;
  f.apply(set);
  f.requested = false;
  f.apply(set);
  f.materials = false;
  f.live_resize = true;
  f.apply(set);
  f.live_resize = false;
  f.apply(set);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  EXPECT_FALSE(f.applied);
}

}  // namespace
}  // namespace system_material_test
}  // namespace quon::platform::system_material
