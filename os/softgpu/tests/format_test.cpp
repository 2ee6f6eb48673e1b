// Texel conversions against the standard formulas.
#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "os/softgpu/format.h"
#include "os/softgpu/srgb_lanes.h"
#include "os/softgpu/srgb_lanes8.h"

namespace os::softgpu {
namespace {

double decode_formula(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double encode_formula(double v) {
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

TEST(SrgbTexels, DecodeEveryCodeAsTheFormula) {
  for (int code = 0; code < 256; ++code) {
    std::byte t[4] = {std::byte(code), std::byte(code), std::byte(code), std::byte(code)};
    Vec4 v = load_texel(Format::Rgba8UnormSrgb, t);
    EXPECT_EQ(v.x, static_cast<float>(decode_formula(code / 255.0))) << code;
    EXPECT_EQ(v.w, code / 255.0f) << "alpha stays linear";
  }
}

TEST(SrgbTexels, EncodeRoundsTheFormulaToTheNearestCode) {
  for (int i = 0; i <= 100000; ++i) {
    float linear = i / 100000.0f;
    std::byte t[4];
    store_texel(Format::Rgba8UnormSrgb, {linear, linear, linear, linear}, t);
    long expected = std::lround(encode_formula(linear) * 255.0);
    ASSERT_EQ(std::to_integer<int>(t[0]), expected) << linear;
  }
}

TEST(SrgbTexels, FastEncodeAgreesWithTheFormulaAcrossTheFloats) {
  // Every 61st float of [0, 1], and the neighbours of every decision point.
  auto check = [](float v) {
    long expected = std::lround(encode_formula(v) * 255.0);
    ASSERT_EQ(encode_srgb8(v), expected) << v;
  };
  for (uint32_t bits = 0; bits <= 0x3f800000u; bits += 61)
    check(std::bit_cast<float>(bits));
  for (int code = 0; code < 255; ++code) {
    float b = static_cast<float>(decode_formula((code + 0.5) / 255.0));
    for (float v = std::nextafter(std::nextafter(b, 0.0f), 0.0f), i = 0; i < 5;
         v = std::nextafter(v, 2.0f), ++i) {
      check(v);
    }
  }
}

// The AVX-512 lanes' code of every float in [0, 1] is the number of decision points at or
// below it, counted as the floats are walked in order; their decoding of every code is
// decode_srgb8's.
// (GCC 12's AVX-512 intrinsics start from undefined registers it reports as read.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
[[gnu::target("avx512f")]] void expect_lanes_as_tables() {
  alignas(64) int32_t codes[16];
  alignas(64) float values[16];
  for (int32_t c = 0; c < 256; c += 16) {
    _mm512_store_ps(values,
                    decode_srgb8_lanes(_mm512_add_epi32(
                        _mm512_set1_epi32(c),
                        _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15))));
    for (int i = 0; i < 16; ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(values[i]), std::bit_cast<uint32_t>(decode_srgb8(c + i)));
  }
  const auto& boundary = detail::kSrgbTables.boundary;
  constexpr uint32_t kOne = 0x3f800000u;
  const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  int32_t code = 0;
  for (uint32_t bits = 0; bits <= kOne; bits += 16) {
    const __m512i lanes = _mm512_min_epu32(_mm512_add_epi32(_mm512_set1_epi32(int32_t(bits)), iota),
                                           _mm512_set1_epi32(int32_t(kOne)));
    const __m512i got = srgb8_code_lanes(_mm512_castsi512_ps(lanes));
    // A block below the next decision point has one code.
    if (std::bit_cast<float>(std::min(bits + 15, kOne)) < boundary[code]) {
      ASSERT_EQ(_mm512_cmpneq_epi32_mask(got, _mm512_set1_epi32(code)), 0) << bits;
      continue;
    }
    _mm512_store_si512(codes, got);
    for (uint32_t i = 0; i < 16 && bits + i <= kOne; ++i) {
      const float x = std::bit_cast<float>(bits + i);
      while (code < 255 && x >= boundary[code])
        ++code;
      ASSERT_EQ(codes[i], code) << x;
    }
  }
  EXPECT_EQ(code, 255);
}

// The byte permutes' decoding of sixteen texels gives decode_srgb8 of every code at every byte
// of every lane, for channels in either order; the texels' fourth byte is read by neither.
template <int kShift0, int kShift2>
[[gnu::target("avx512f")]] void expect_texels_as_tables() {
  alignas(64) uint32_t texels[16];
  alignas(64) float values[3][16];
  for (int c = 0; c < 256; ++c) {
    for (int i = 0; i < 16; ++i) {
      texels[i] = 0;
      for (int k = 0; k < 4; ++k)
        texels[i] |= uint32_t((c + 37 * k + 5 * i) & 255) << (8 * k);
    }
    __m512 out[3];
    decode_srgb8_texels<kShift0, 8, kShift2>(_mm512_load_si512(texels), out);
    for (int k = 0; k < 3; ++k)
      _mm512_store_ps(values[k], out[k]);
    const int shifts[3] = {kShift0, 8, kShift2};
    for (int i = 0; i < 16; ++i) {
      for (int k = 0; k < 3; ++k) {
        const auto code = static_cast<uint8_t>(texels[i] >> shifts[k]);
        ASSERT_EQ(std::bit_cast<uint32_t>(values[k][i]),
                  std::bit_cast<uint32_t>(decode_srgb8(code)))
            << "code " << int(code) << " lane " << i << " channel " << k;
      }
    }
  }
}
template void expect_texels_as_tables<0, 16>();
template void expect_texels_as_tables<16, 0>();
#pragma GCC diagnostic pop

TEST(SrgbTexels, SixteenLanesEncodeEveryFloatAndDecodeEveryCodeAsTheTables) {
  if (!__builtin_cpu_supports("avx512f")) GTEST_SKIP() << "no AVX-512 on this machine";
  expect_lanes_as_tables();
}

TEST(SrgbTexels, SixteenTexelsDecodeThroughBytePermutesAsTheTables) {
  if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512vbmi")) {
    GTEST_SKIP() << "no AVX-512 VBMI on this machine";
  }
  expect_texels_as_tables<0, 16>();
  expect_texels_as_tables<16, 0>();
}

// The same walk for the eight AVX2 lanes: the code of every float in [+0, 1] is the number of
// decision points at or below it, and their decoding of every code is decode_srgb8's.
[[gnu::target("avx2,fma")]] void expect_eight_lanes_as_tables() {
  alignas(32) int32_t codes[8];
  alignas(32) float values[8];
  const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (int32_t c = 0; c < 256; c += 8) {
    _mm256_store_ps(values, decode_srgb8_lanes8(_mm256_add_epi32(_mm256_set1_epi32(c), iota)));
    for (int i = 0; i < 8; ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(values[i]), std::bit_cast<uint32_t>(decode_srgb8(c + i)));
  }
  const auto& boundary = detail::kSrgbTables.boundary;
  constexpr uint32_t kOne = 0x3f800000u;
  int32_t code = 0;
  for (uint32_t bits = 0; bits <= kOne; bits += 8) {
    const __m256i lanes = _mm256_min_epu32(_mm256_add_epi32(_mm256_set1_epi32(int32_t(bits)), iota),
                                           _mm256_set1_epi32(int32_t(kOne)));
    const __m256i got = srgb8_code_lanes8(_mm256_castsi256_ps(lanes));
    // A block below the next decision point has one code.
    if (std::bit_cast<float>(std::min(bits + 7, kOne)) < boundary[code]) {
      ASSERT_EQ(_mm256_movemask_epi8(_mm256_cmpeq_epi32(got, _mm256_set1_epi32(code))), -1) << bits;
      continue;
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(codes), got);
    for (uint32_t i = 0; i < 8 && bits + i <= kOne; ++i) {
      const float x = std::bit_cast<float>(bits + i);
      while (code < 255 && x >= boundary[code])
        ++code;
      ASSERT_EQ(codes[i], code) << x;
    }
  }
  EXPECT_EQ(code, 255);
}

TEST(SrgbTexels, EightLanesEncodeEveryFloatAndDecodeEveryCodeAsTheTables) {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
    GTEST_SKIP() << "no AVX2 and FMA on this machine";
  }
  expect_eight_lanes_as_tables();
}

TEST(SrgbTexels, EveryCodeSurvivesDecodeThenEncode) {
  for (Format f : {Format::Rgba8UnormSrgb, Format::Bgra8UnormSrgb}) {
    for (int code = 0; code < 256; ++code) {
      std::byte in[4] = {std::byte(code), std::byte(255 - code), std::byte(code / 2),
                         std::byte(code)};
      std::byte out[4];
      store_texel(f, load_texel(f, in), out);
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(out[c], in[c]) << format_name(f) << " " << code;
    }
  }
}

TEST(SrgbTexels, BgraKeepsBlueFirstInMemory) {
  std::byte t[4];
  store_texel(Format::Bgra8Unorm, {1, 0.5f, 0, 1}, t);
  EXPECT_EQ(std::to_integer<int>(t[0]), 0);
  EXPECT_EQ(std::to_integer<int>(t[1]), 128);
  EXPECT_EQ(std::to_integer<int>(t[2]), 255);
}

TEST(Texels, UnormClampsAndRoundsToNearest) {
  struct Case {
    float in;
    int code;
  } cases[] = {{-1, 0},     {0, 0},   {0.5f / 255, 1}, {0.49f / 255, 0},
               {0.5f, 128}, {1, 255}, {7, 255},        {NAN, 0}};
  for (auto c : cases) {
    std::byte t[1];
    store_texel(Format::R8Unorm, {c.in, 0, 0, 0}, t);
    EXPECT_EQ(std::to_integer<int>(t[0]), c.code) << c.in;
  }
}

TEST(Texels, HalfFloatsRoundToNearestEven) {
  struct Case {
    float in;
    uint16_t half;
  } cases[] = {{0.0f, 0x0000},
               {-0.0f, 0x8000},
               {1.0f, 0x3c00},
               {65504.0f, 0x7bff},
               {65520.0f, 0x7c00},
               {1.0f + 1.0f / 2048, 0x3c00},
               {1.0f + 3.0f / 2048, 0x3c02},
               {5.960464477539063e-8f, 0x0001},
               {INFINITY, 0x7c00},
               {-2.0f, 0xc000}};
  for (auto c : cases) {
    EXPECT_EQ(float_to_half(c.in), c.half) << c.in;
  }
  for (float representable :
       {0.0f, 1.0f, -2.0f, 65504.0f, 5.960464477539063e-8f, 0.333251953125f}) {
    EXPECT_EQ(half_to_float(float_to_half(representable)), representable);
  }
  EXPECT_TRUE(std::isnan(half_to_float(float_to_half(NAN))));
}

}  // namespace
}  // namespace os::softgpu
