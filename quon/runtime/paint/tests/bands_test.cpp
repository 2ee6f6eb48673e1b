// Band splitting: when a record is cut into four strips, their windows, and that the strips
// cover exactly the quad outside the window once.
#include "quon/runtime/paint/bands.h"

#include <gtest/gtest.h>

#include <random>

namespace quon::runtime::paint::bands {
namespace {

using W = std::array<float, 4>;

Instance shadow(float w, float h) {
  Instance in;
  in.rect = {50, 60, w, h};
  in.radii = {12, 12, 12, 12};
  in.fill = {0, 0, 0, 0.3f};
  in.params = {0, float(kShadow), 8, 1};
  return in;
}

TEST(Bands, SplitsAroundAWideWindowIntoFourStrips) {
  std::vector<Instance> list;
  push_banded(list, shadow(400, 300), {30, 30, 370, 270}, 25);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].uv, (W{-25, -25, -425, 30}));
  EXPECT_EQ(list[1].uv, (W{-25, 30, -30, 270}));
  EXPECT_EQ(list[2].uv, (W{370, 30, -425, 270}));
  EXPECT_EQ(list[3].uv, (W{-25, 270, -425, 325}));
  for (Instance band : list) {
    band.uv = {};
    EXPECT_EQ(band, shadow(400, 300));
  }
}

TEST(Bands, KeepsTheRecordWholeWhenSplittingDoesNotPay) {
  struct Case {
    const char* name;
    W window;
    W uv;
  };
  const Case cases[] = {
      {"window 90 px wide", {30, 30, 120, 270}, {}},
      {"window 90 px high", {30, 30, 370, 120}, {}},
      {"uv already holds a hole", {30, 30, 370, 270}, {20, 20, 400, 300}},
      {"left edge under one pixel", {0.5f, 30, 370, 270}, {}},
      {"top edge at the quad's top", {30, -25, 370, 270}, {}},
      {"right edge past the quad", {30, 30, 425, 270}, {}},
      {"bottom edge past the quad", {30, 30, 370, 325}, {}},
  };
  for (const Case& c : cases) {
    Instance in = shadow(400, 300);
    in.uv = c.uv;
    std::vector<Instance> list;
    push_banded(list, in, c.window, 25);
    ASSERT_EQ(list.size(), 1u) << c.name;
    EXPECT_EQ(list[0], in) << c.name;
  }
}

TEST(Bands, RingInteriorGivesTheWindow) {
  struct Case {
    const char* name;
    float radius, soft;
    float inset;
  };
  const Case cases[] = {
      {"circular corners", 8, 0, 2 + 8 + 0.5f + 1},
      {"continuous corners", -10, 0, 2 + 15.286648f + 0.5f + 1},
      {"soft edge", 8, 3, 2 + 8 + 3 + 1},
  };
  for (const Case& c : cases) {
    Instance ring;
    ring.rect = {0, 0, 300, 200};
    ring.radii = {c.radius, c.radius, c.radius, c.radius};
    ring.border = {1, 1, 1, 1};
    ring.params = {2, float(kRoundedRect), c.soft, 1};
    std::vector<Instance> list;
    push_ring(list, ring);
    ASSERT_EQ(list.size(), 4u) << c.name;
    const float m = 2 * c.soft + 1;
    EXPECT_FLOAT_EQ(list[1].uv[2], -c.inset) << c.name;  // left band ends at the window
    EXPECT_FLOAT_EQ(list[0].uv[3], c.inset) << c.name;
    EXPECT_FLOAT_EQ(list[2].uv[0], 300 - c.inset) << c.name;
    EXPECT_FLOAT_EQ(list[3].uv[1], 200 - c.inset) << c.name;
    EXPECT_FLOAT_EQ(list[0].uv[0], -m) << c.name;
  }
}

// The area of a band's strip within its quad (the rect grown by the margin).
double strip_area(const Instance& b, float m) {
  const double x0 = std::max(b.uv[0], -m), y0 = std::max(b.uv[1], -m);
  const double x1 = std::min(-b.uv[2], b.rect[2] + m), y1 = std::min(b.uv[3], b.rect[3] + m);
  return std::max(0.0, x1 - x0) * std::max(0.0, y1 - y0);
}

TEST(Bands, BandsCoverTheQuadOutsideTheWindowExactlyOnce) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> size(100, 900), frac(0, 1);
  for (int i = 0; i < 200; ++i) {
    const float w = size(rng), h = size(rng), m = 1 + 40 * frac(rng);
    const float l = 1 + frac(rng) * (w - 100) / 2, t = frac(rng) * (h - 100) / 2;
    const float r = w - frac(rng) * (w - 96 - l), b = h - frac(rng) * (h - 96 - t);
    std::vector<Instance> list;
    push_banded(list, shadow(w, h), {l, t, r, b}, m);
    ASSERT_EQ(list.size(), 4u) << i;
    double sum = 0;
    for (const Instance& band : list)
      sum += strip_area(band, m);
    const double quad = double(w + 2 * m) * (h + 2 * m);
    const double window = double(r - l) * (b - t);
    EXPECT_NEAR(sum, quad - window, quad * 1e-6) << i;
    // Horizontal neighbours meet: the left band ends where the window begins, the right band
    // begins where it ends, between the same top and bottom.
    EXPECT_EQ(-list[1].uv[2], l);
    EXPECT_EQ(list[2].uv[0], r);
    EXPECT_EQ(list[0].uv[3], list[1].uv[1]);
    EXPECT_EQ(list[1].uv[3], list[3].uv[1]);
  }
}

}  // namespace
}  // namespace quon::runtime::paint::bands
