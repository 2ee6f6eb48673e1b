// Typed values as lanes, and OKLab against published reference values.
#include "quon/motion/value.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quon/motion/tests/goldens.h"

namespace quon::motion {
namespace {

TEST(RectLanes, StoreEdgesAndReadCrossedEdgesAsNegativeSize) {
  std::array<float, 4> lanes{};
  write_lanes(Rect{10, 20, 30, 40}, lanes);
  EXPECT_EQ(lanes, (std::array<float, 4>{10, 20, 40, 60}));
  EXPECT_EQ(read_lanes<Rect>(lanes), (Rect{10, 20, 30, 40}));
  const std::array<float, 4> crossed{10, 20, 5, 60};
  EXPECT_EQ(read_lanes<Rect>(crossed), (Rect{10, 20, -5, 40}));
}

TEST(CornerLanes, KeepThePaintOrder) {
  std::array<float, 4> lanes{};
  write_lanes(Corners{1, 2, 3, 4}, lanes);
  EXPECT_EQ(lanes, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(read_lanes<Corners>(lanes), (Corners{1, 2, 3, 4}));
}

TEST(LanesDeathTest, ShortSlicesAreSliceBoundViolations) {
  std::array<float, 3> three{};
  const char* msg = "range end index 4 out of range for slice of length 3";
  EXPECT_DEATH(write_lanes(Rect{}, three), msg);
  EXPECT_DEATH(read_lanes<Corners>(three), msg);
  EXPECT_DEATH(write_lanes(value::Color{1, 1, 1, 1}, three), msg);
  EXPECT_DEATH(read_lanes<value::Color>(three), msg);
  EXPECT_DEATH(read_lanes<value::LinearRgba>(three), msg);
}

// Published OKLab coordinates of the sRGB primaries and white.
TEST(OkLab, MatchesPublishedReferenceValues) {
  struct Case {
    value::Color srgb;
    float L, a, b;
  };
  const Case cases[] = {
      {{1, 1, 1, 1}, 1.0f, 0.0f, 0.0f},
      {{1, 0, 0, 1}, 0.627955f, 0.224863f, 0.125846f},
      {{0, 1, 0, 1}, 0.866440f, -0.233888f, 0.179498f},
      {{0, 0, 1, 1}, 0.452014f, -0.032457f, -0.311528f},
      {{0, 0, 0, 1}, 0.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    const auto lab = c.srgb.to_oklab();
    EXPECT_NEAR(lab[0], c.L, 2e-5) << c.srgb.r << c.srgb.g << c.srgb.b;
    EXPECT_NEAR(lab[1], c.a, 2e-5) << c.srgb.r << c.srgb.g << c.srgb.b;
    EXPECT_NEAR(lab[2], c.b, 2e-5) << c.srgb.r << c.srgb.g << c.srgb.b;
  }
}

TEST(OkLab, MatchesAFloat64ComputationAndRoundTrips) {
  const auto rows = testing::golden_rows("oklab.txt");
  ASSERT_EQ(rows.size(), 47u);
  for (const auto& r : rows) {
    const value::Color c{std::stof(r[0]), std::stof(r[1]), std::stof(r[2]), 1.0f};
    const auto lab = c.to_oklab();
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(lab[i], std::stod(r[3 + i]), 2e-6) << r[0];
    std::array<float, 4> lanes{};
    for (const float alpha : {1.0f, 0.5f, 0.01f}) {
      write_lanes(value::Color{c.r, c.g, c.b, alpha}, lanes);
      const auto back = read_lanes<value::Color>(lanes);
      EXPECT_NEAR(back.r, c.r, 2e-4) << r[0] << " alpha " << alpha;
      EXPECT_NEAR(back.g, c.g, 2e-4) << r[1] << " alpha " << alpha;
      EXPECT_NEAR(back.b, c.b, 2e-4) << r[2] << " alpha " << alpha;
      EXPECT_FLOAT_EQ(back.a, alpha);
    }
  }
}

TEST(ColorLanes, ArePremultipliedOkLab) {
  std::array<float, 4> lanes{};
  write_lanes(value::Color{1, 1, 1, 1}, lanes);
  EXPECT_NEAR(lanes[0], 1.0f, 1e-6f);
  EXPECT_NEAR(lanes[1], 0.0f, 1e-6f);
  EXPECT_NEAR(lanes[2], 0.0f, 1e-6f);
  EXPECT_EQ(lanes[3], 1.0f);
  write_lanes(value::Color{0, 0, 0, 1}, lanes);
  EXPECT_EQ(lanes, (std::array<float, 4>{0, 0, 0, 1}));
  write_lanes(value::Color{0.3f, 0.6f, 0.9f, 0.0f}, lanes);
  EXPECT_EQ(lanes, (std::array<float, 4>{0, 0, 0, 0}));
  const auto red = value::Color{1, 0, 0, 1}.to_oklab();
  write_lanes(value::Color{1, 0, 0, 0.5f}, lanes);
  EXPECT_FLOAT_EQ(lanes[0], red[0] * 0.5f);
  EXPECT_FLOAT_EQ(lanes[3], 0.5f);
}

TEST(ColorLanes, NearlyTransparentLanesReadAsTransparentBlack) {
  for (const float alpha : {1e-6f, 0.0f, -0.5f}) {
    const std::array<float, 4> lanes{0.5f, 0.1f, 0.1f, alpha};
    EXPECT_EQ(read_lanes<value::Color>(lanes), (value::Color{0, 0, 0, 0}));
    EXPECT_EQ(read_lanes<value::LinearRgba>(lanes), (value::LinearRgba{0, 0, 0, 0}));
  }
}

TEST(ColorLanes, AlphaAboveOneIsCappedAfterUnpremultiplying) {
  std::array<float, 4> lanes{};
  write_lanes(value::Color{0.2f, 0.4f, 0.8f, 1.0f}, lanes);
  const std::array<float, 4> doubled{lanes[0] * 2, lanes[1] * 2, lanes[2] * 2, 2.0f};
  const auto c = read_lanes<value::Color>(doubled);
  EXPECT_EQ(c.a, 1.0f);
  EXPECT_NEAR(c.r, 0.2f, 1e-4f);
  EXPECT_NEAR(c.b, 0.8f, 1e-4f);
}

TEST(ColorLanes, FadingRedThroughTransparencyKeepsItsHue) {
  std::array<float, 4> opaque{}, clear{}, mid{};
  write_lanes(value::Color{1, 0, 0, 1}, opaque);
  write_lanes(value::Color{1, 0, 0, 0}, clear);
  for (int i = 0; i < 4; ++i)
    mid[i] = (opaque[i] + clear[i]) / 2;
  const auto c = read_lanes<value::Color>(mid);
  EXPECT_NEAR(c.r, 1.0f, 1e-4f);
  EXPECT_NEAR(c.g, 0.0f, 1e-4f);
  EXPECT_NEAR(c.b, 0.0f, 1e-4f);
  EXPECT_FLOAT_EQ(c.a, 0.5f);
}

TEST(ColorLanes, OutOfGamutLanesClampBeforeEncoding) {
  const std::array<float, 4> wild{0.9f, 0.6f, -0.4f, 1.0f};
  const auto c = read_lanes<value::Color>(wild);
  for (const float ch : {c.r, c.g, c.b}) {
    EXPECT_GE(ch, 0.0f);
    EXPECT_LE(ch, 1.0f + 1e-6f);  // encoding 1 gives 1.055 - 0.055 in f32
  }
  EXPECT_NEAR(c.r, 1.0f, 1e-6f);
}

TEST(LinearColorLanes, SkipTheTransferFunctionAndClampAlpha) {
  std::array<float, 4> lanes{};
  const value::LinearRgba c{0.05f, 0.5f, 0.9f, 0.5f};
  write_lanes(c, lanes);
  const auto lab = value::linear_to_oklab(0.05f, 0.5f, 0.9f);
  EXPECT_FLOAT_EQ(lanes[0], lab[0] * 0.5f);
  const auto back = read_lanes<value::LinearRgba>(lanes);
  EXPECT_NEAR(back.r, 0.05f, 1e-5f);
  EXPECT_NEAR(back.g, 0.5f, 1e-5f);
  EXPECT_NEAR(back.b, 0.9f, 1e-5f);
  EXPECT_EQ(back.a, 0.5f);
  const std::array<float, 4> bright{lanes[0] * 4, lanes[1] * 4, lanes[2] * 4, 2.0f};
  EXPECT_EQ(read_lanes<value::LinearRgba>(bright).a, 1.0f);  // clamped before dividing
}

TEST(Srgb, TransferFunctionsInvertEachOther) {
  EXPECT_FLOAT_EQ(value::srgb_decode(0.04045f), 0.04045f / 12.92f);
  EXPECT_FLOAT_EQ(value::srgb_encode(0.0031308f), 12.92f * 0.0031308f);
  for (float c = 0.0f; c <= 1.0f; c += 0.01f) {
    EXPECT_NEAR(value::srgb_encode(value::srgb_decode(c)), c, 2e-6f) << c;
  }
}

}  // namespace
}  // namespace quon::motion
