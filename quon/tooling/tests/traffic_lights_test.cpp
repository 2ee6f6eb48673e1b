// The traffic lights painted into a captured frame, against disks whose coverage is sampled.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "quon/tooling/chrome.h"
#include "quon/tooling/headless.h"

namespace quon::tooling::headless {
namespace {

constexpr std::array<std::array<int, 3>, 3> kColours{
    {{255, 95, 87}, {254, 188, 46}, {40, 200, 64}}};
constexpr uint8_t kOld[4] = {10, 20, 30, 77};

// The share of the pixel inside the disk, from 64 × 64 samples.
double sampled_coverage(int col, int row, double cx, double cy, double r) {
  constexpr int n = 64;
  int inside = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double x = col + (i + 0.5) / n, y = row + (j + 0.5) / n;
      inside += std::hypot(x - cx, y - cy) <= r;
    }
  return double(inside) / (n * n);
}

struct Frame {
  uint32_t width, height;
  std::vector<uint8_t> px;
  Frame(uint32_t w, uint32_t h) : width(w), height(h), px(size_t(w) * h * 4) {
    for (size_t i = 0; i < px.size(); ++i)
      px[i] = kOld[i % 4];
  }
  const uint8_t* at(uint32_t x, uint32_t y) const { return &px[(size_t(y) * width + x) * 4]; }
};

// Tolerance: the painter's linear ramp r − d + 0.5 departs from a straight edge's true area
// coverage by at most (√2/2 − 1/2)² ≈ 0.043 (an edge at 45°); the disk's bend over one pixel
// (1 / (8r), r = 14 pixels) adds 0.009 and the 64 × 64 sampling 1/128, so at most 0.06 of the
// colour difference, about 15 levels, and one more for rounding.
constexpr int kTolerance = 16;

TEST(TrafficLights, DisksFollowTheirSampledCoverageAndTheOutlineTints) {
  const auto lights = *Chrome{}.traffic_light_rects();
  const float scale = 2;
  Frame f(160, 60);
  paint_traffic_lights(f.px.data(), f.width, f.height, lights, scale);
  // The outline box in pixels: 4 points around the three lights.
  const uint32_t left = 6, top = 4, right = (53 + 14 + 4) * 2, bottom = (6 + 14 + 4) * 2;
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) {
      const uint8_t* p = f.at(x, y);
      ASSERT_EQ(p[3], kOld[3]) << "alpha stays";
      const bool edge = (x >= left && x <= right && (y == top || y == bottom)) ||
                        (y >= top && y <= bottom && (x == left || x == right));
      if (edge) {
        EXPECT_EQ(p[0], uint8_t(std::round(kOld[0] * 0.2)));
        EXPECT_EQ(p[1], uint8_t(std::round(kOld[1] * 0.2 + 160)));
        EXPECT_EQ(p[2], uint8_t(std::round(kOld[2] * 0.2 + 204)));
        continue;
      }
      double m = 0;
      int light = 0;
      for (int i = 0; i < 3; ++i) {
        const double cx = (lights[i].x + 7) * scale, cy = (lights[i].y + 7) * scale;
        const double c = sampled_coverage(int(x), int(y), cx, cy, 7 * scale);
        if (c > m) m = c, light = i;
      }
      for (int ch = 0; ch < 3; ++ch) {
        const double want = kColours[light][ch] * m + kOld[ch] * (1 - m);
        EXPECT_LE(std::abs(p[ch] - want), kTolerance) << x << "," << y << " channel " << ch;
      }
    }
  // Well inside a disk the colour is exact; well outside nothing changes.
  EXPECT_EQ(std::vector<uint8_t>(f.at(28, 26), f.at(28, 26) + 4),
            (std::vector<uint8_t>{255, 95, 87, kOld[3]}));
  EXPECT_EQ(std::vector<uint8_t>(f.at(150, 30), f.at(150, 30) + 4),
            (std::vector<uint8_t>(kOld, kOld + 4)));
}

TEST(TrafficLights, LightsPartlyOutsideArePaintedOnlyInside) {
  // Buttons hanging over the top left corner, on a frame too narrow for the third.
  const auto lights = *Chrome{std::pair{-5.0f, -6.0f}, true}.traffic_light_rects();
  constexpr uint32_t w = 40, h = 12;
  std::vector<uint8_t> frame(size_t(w) * h * 4);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = kOld[i % 4];
  const std::vector<uint8_t> before = frame;
  frame.resize(frame.size() + 64, 0xAB);  // guard bytes after the frame
  paint_traffic_lights(frame.data(), w, h, lights, 2);
  for (size_t i = size_t(w) * h * 4; i < frame.size(); ++i)
    ASSERT_EQ(frame[i], 0xAB) << "written past the frame";
  // The first light's centre (4, 2) in pixels is inside and fully red.
  const uint8_t* centre = &frame[(size_t(2) * w + 4) * 4];
  EXPECT_EQ(std::vector<uint8_t>(centre, centre + 4), (std::vector<uint8_t>{255, 95, 87, kOld[3]}));
  // The second light, centred at (50, 2), reaches into the frame's last columns.
  const uint8_t* second = &frame[(size_t(2) * w + 39) * 4];
  EXPECT_NE(second[0], kOld[0]);
  EXPECT_NE(frame, before);
}

}  // namespace
}  // namespace quon::tooling::headless
