// 8-bit sRGB decoding and encoding of eight channels at once with AVX2 and FMA, giving the
// floats and bytes of decode_srgb8 and srgb8_code: the decoding gathers from the table, the
// encoding is srgb8_code_lanes's arithmetic with the exponent and mantissa taken from the bits.
#pragma once
#include <cstdint>

#include <immintrin.h>

#include "os/softgpu/format.h"

namespace os::softgpu {

#define SRGB_LANES8 __attribute__((target("avx2,fma"), always_inline))

// decode_srgb8 of codes 0 .. 255.
SRGB_LANES8 inline __m256 decode_srgb8_lanes8(__m256i codes) {
  return _mm256_i32gather_ps(detail::kSrgbTables.decode.data(), codes, 4);
}

// srgb8_code of values in [+0, 1], as srgb8_code_lanes finds it: the same first guess from the
// same power table and quintic, settled against boundary[] for the lanes near a half. A value
// past the linear part is normal, so its exponent and mantissa are its bits'; the others (zero,
// subnormals) take the line, whatever their curve.
SRGB_LANES8 inline __m256i srgb8_code_lanes8(__m256 x) {
  static constexpr float kPower[16] = {1.0f,         0.74915354f,  0.56123102f, 0.42044821f,
                                       0.31498026f,  0.23596858f,  0.1767767f,  0.13243289f,
                                       0.099212566f, 0.074325445f, 0.05568117f, 0.041713745f,
                                       0.03125f,     0.023411048f, 0.01753847f, 0.013139006f};
  static constexpr float kQuintic[6] = {0.37824916f, 0.94603216f,   -0.48228521f,
                                        0.20208976f, -0.049227591f, 0.0051434881f};
  constexpr float kNear = 0.001f;
  const __m256i bits = _mm256_castps_si256(x);
  const __m256 mantissa = _mm256_castsi256_ps(_mm256_or_si256(
      _mm256_and_si256(bits, _mm256_set1_epi32(0x007fffff)), _mm256_set1_epi32(0x3f800000)));
  // -floor(log2 x), at most 15; its fourth bit picks the table's upper half.
  const __m256i down = _mm256_min_epi32(
      _mm256_sub_epi32(_mm256_set1_epi32(127), _mm256_srli_epi32(bits, 23)), _mm256_set1_epi32(15));
  const __m256 scale = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(kPower), down),
                                        _mm256_permutevar8x32_ps(_mm256_loadu_ps(kPower + 8), down),
                                        _mm256_castsi256_ps(_mm256_slli_epi32(down, 28)));
  __m256 power = _mm256_set1_ps(kQuintic[5]);
#pragma GCC unroll 5
  for (int i = 4; i >= 0; --i)
    power = _mm256_fmadd_ps(power, mantissa, _mm256_set1_ps(kQuintic[i]));
  power = _mm256_mul_ps(power, scale);
  const __m256 curve =
      _mm256_fmsub_ps(power, _mm256_set1_ps(1.055f * 255.0f), _mm256_set1_ps(0.055f * 255.0f));
  const __m256 line = _mm256_mul_ps(x, _mm256_set1_ps(12.92f * 255.0f));
  const __m256 linear = _mm256_cmp_ps(x, _mm256_set1_ps(0.0031308f), _CMP_LE_OQ);
  const __m256 value = _mm256_blendv_ps(curve, line, linear);
  const __m256 half_up = _mm256_add_ps(value, _mm256_set1_ps(0.5f));
  const __m256i rounded = _mm256_cvttps_epi32(half_up);
  const __m256 past = _mm256_sub_ps(half_up, _mm256_cvtepi32_ps(rounded));
  const __m256 near = _mm256_or_ps(_mm256_cmp_ps(past, _mm256_set1_ps(kNear), _CMP_LT_OQ),
                                   _mm256_cmp_ps(past, _mm256_set1_ps(1.0f - kNear), _CMP_GT_OQ));
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(255);
  __m256i code = _mm256_min_epi32(_mm256_max_epi32(rounded, zero), top);
  if (_mm256_movemask_ps(near) != 0) {
    __m256i guess = _mm256_cvttps_epi32(_mm256_add_ps(value, _mm256_set1_ps(0.25f)));
    guess = _mm256_min_epi32(_mm256_max_epi32(guess, zero), top);
    const __m256 boundary = _mm256_mask_i32gather_ps(
        _mm256_setzero_ps(), detail::kSrgbTables.boundary.data(), guess, near, 4);
    // One more where x reaches the boundary: the compare's all ones are -1.
    guess = _mm256_sub_epi32(guess, _mm256_castps_si256(_mm256_cmp_ps(x, boundary, _CMP_GE_OQ)));
    code = _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(code), _mm256_castsi256_ps(guess), near));
  }
  return code;
}

#undef SRGB_LANES8

}  // namespace os::softgpu
