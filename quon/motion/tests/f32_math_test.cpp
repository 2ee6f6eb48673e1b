// The engine's own exp, sin and cos: bit-exact against an independent numpy float32 version,
// and within the accuracy their polynomials give against the C library.
#include "quon/motion/f32_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "quon/motion/tests/goldens.h"

namespace quon::motion {
namespace {

using testing::float_bits;
using testing::golden_rows;
using testing::hex_float;

TEST(F32Math, MatchesNumpyFloat32BitForBit) {
  const auto rows = golden_rows("f32_math.txt");
  ASSERT_GT(rows.size(), 1000u);
  for (const auto& r : rows) {
    if (r[0] == "exp") {
      const float x = hex_float(r[1]);
      EXPECT_EQ(float_bits(f32::exp(x)), std::stoul(r[2], nullptr, 16)) << "exp(" << x << ")";
    } else {
      const float y = hex_float(r[1]);
      const auto sc = f32::sin_cos(y);
      EXPECT_EQ(float_bits(sc.sin), std::stoul(r[2], nullptr, 16)) << "sin(" << y << ")";
      EXPECT_EQ(float_bits(sc.cos), std::stoul(r[3], nullptr, 16)) << "cos(" << y << ")";
    }
  }
}

// Half away from zero, as the C library rounds: the edges of the halves, signed zeros, the
// last fractional floats below 2^23, whole floats above it, and a sweep over every exponent.
TEST(F32Math, RoundGivesTheCLibrarysBits) {
  const float cases[] = {
      0.0f,       -0.0f,       0.25f, -0.25f, 0.5f,       -0.5f,       0.49999997f, -0.49999997f,
      1.5f,       -1.5f,       2.5f,  -2.5f,  1.4999999f, -2.4999998f, 8388607.5f,  -8388607.5f,
      8388608.0f, -8388609.0f, 1e30f, -1e30f, 1e-45f,     -1e-45f,     INFINITY,    -INFINITY};
  for (const float x : cases) {
    EXPECT_EQ(float_bits(f32::round(x)), float_bits(std::round(x))) << x;
  }
  EXPECT_TRUE(std::isnan(f32::round(NAN)));
  for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 4093) {
    const auto b = static_cast<uint32_t>(bits);
    float x;
    std::memcpy(&x, &b, sizeof x);
    if (std::isnan(x)) continue;
    ASSERT_EQ(float_bits(f32::round(x)), float_bits(std::round(x))) << x;
  }
}

// The four-lane round against the C library lane by lane, NaN included, each case in every lane.
TEST(F32Math, RoundFourGivesTheCLibrarysBitsInEveryLane) {
  std::vector<float> cases = {0.0f,         -0.0f,       0.5f,        -0.5f,      0.49999997f,
                              -0.49999997f, 2.5f,        -2.4999998f, 8388607.5f, -8388607.5f,
                              8388608.0f,   -8388609.0f, 1e30f,       -1e-45f,    INFINITY,
                              -INFINITY,    NAN,         -NAN};
  for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 65521) {
    const auto b = static_cast<uint32_t>(bits);
    float x;
    std::memcpy(&x, &b, sizeof x);
    cases.push_back(x);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::array<float, 4> in = {cases[i], cases[(i + 1) % cases.size()],
                                     cases[(i + 7) % cases.size()], cases[(i + 13) % cases.size()]};
    const auto out = f32::round4(in);
    for (size_t lane = 0; lane < 4; ++lane) {
      const float want = std::round(in[lane]);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(out[lane])) << in[lane];
      } else {
        ASSERT_EQ(float_bits(out[lane]), float_bits(want)) << in[lane] << " in lane " << lane;
      }
    }
  }
}

// The inline min and max against the C library's over signed zeros, infinities and NaNs in
// both places.
TEST(F32Math, MinAndMaxGiveTheCLibrarysBits) {
  const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-45f, INFINITY, -INFINITY, NAN, -NAN};
  for (const float x : values) {
    for (const float y : values) {
      const float lo = std::fmin(x, y), hi = std::fmax(x, y);
      if (std::isnan(lo)) {
        EXPECT_TRUE(std::isnan(f32::fmin(x, y))) << x << ", " << y;
      } else {
        EXPECT_EQ(float_bits(f32::fmin(x, y)), float_bits(lo)) << x << ", " << y;
      }
      if (std::isnan(hi)) {
        EXPECT_TRUE(std::isnan(f32::fmax(x, y))) << x << ", " << y;
      } else {
        EXPECT_EQ(float_bits(f32::fmax(x, y)), float_bits(hi)) << x << ", " << y;
      }
    }
  }
}

TEST(F32Math, ExpIsWithinAFewUlpsOfTheCLibraryOverItsRange) {
  for (float x = -87.0f; x <= 88.0f; x += 0.0037f) {
    const double want = std::exp(double(x));
    EXPECT_LE(std::fabs(f32::exp(x) - want) / want, 3e-7) << x;
  }
  EXPECT_EQ(f32::exp(0.0f), 1.0f);
}

TEST(F32Math, ExpUnderflowsToZeroAndOverflowsToInfinity) {
  EXPECT_EQ(f32::exp(-87.01f), 0.0f);
  EXPECT_EQ(f32::exp(-1e30f), 0.0f);
  EXPECT_EQ(f32::exp(88.01f), INFINITY);
  EXPECT_TRUE(std::isnan(f32::exp(NAN)));
}

TEST(F32Math, SinCosMatchTheCLibraryNearZeroAndDegradeWithTheArgumentsUlp) {
  for (float y = -7.0f; y <= 7.0f; y += 0.00071f) {
    const auto sc = f32::sin_cos(y);
    EXPECT_NEAR(sc.sin, std::sin(double(y)), 2e-7) << y;
    EXPECT_NEAR(sc.cos, std::cos(double(y)), 2e-7) << y;
  }
  // The reduction multiplies k by an f32 pi/2 without fusing: far out, the error is about
  // half an ulp of the argument.
  for (float y = -3000.0f; y <= 3000.0f; y += 0.731f) {
    const auto sc = f32::sin_cos(y);
    EXPECT_NEAR(sc.sin, std::sin(double(y)), 1.3e-4) << y;
    EXPECT_NEAR(sc.cos, std::cos(double(y)), 1.3e-4) << y;
  }
}

TEST(F32Math, SinCosQuadrantSignsFollowTheReductionIndex) {
  struct Case {
    float y, sin, cos;
  };
  const Case cases[] = {{0.0f, 0.0f, 1.0f},        {1.5707964f, 1.0f, 0.0f},
                        {3.1415927f, 0.0f, -1.0f}, {-1.5707964f, -1.0f, 0.0f},
                        {4.712389f, -1.0f, 0.0f},  {-3.1415927f, 0.0f, -1.0f},
                        {6.2831855f, 0.0f, 1.0f}};
  for (const auto& c : cases) {
    const auto sc = f32::sin_cos(c.y);
    EXPECT_NEAR(sc.sin, c.sin, 3e-7) << c.y;
    EXPECT_NEAR(sc.cos, c.cos, 3e-7) << c.y;
  }
}

}  // namespace
}  // namespace quon::motion
