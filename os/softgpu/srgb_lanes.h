// 8-bit sRGB decoding and encoding of sixteen channels at once with AVX-512, giving the bytes
// and floats of decode_srgb8 and srgb8_code without a gather: tables of 256 floats are read
// through register permutes (with VBMI, the decoding's four byte planes sixty-four bytes at a
// time), and the encoding's first guess comes from arithmetic.
#pragma once
#include <array>
#include <cstdint>

#include <immintrin.h>

#include "os/softgpu/format.h"

namespace os::softgpu {

#define SRGB_LANES __attribute__((target("avx512f"), always_inline))

// table[index] lane by lane, for indices in 0 .. 255: eight permutes over pairs of registers
// (32 entries each), then three selects by the index's upper bits.
SRGB_LANES inline __m512 lookup256(const float* table, __m512i index) {
  __m512 r[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    r[i] = _mm512_permutex2var_ps(_mm512_loadu_ps(table + 32 * i), index,
                                  _mm512_loadu_ps(table + 32 * i + 16));
  }
  const __mmask16 b5 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(32));
  const __mmask16 b6 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(64));
  const __mmask16 b7 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(128));
  const __m512 a0 = _mm512_mask_blend_ps(b5, r[0], r[1]), a1 = _mm512_mask_blend_ps(b5, r[2], r[3]);
  const __m512 a2 = _mm512_mask_blend_ps(b5, r[4], r[5]), a3 = _mm512_mask_blend_ps(b5, r[6], r[7]);
  return _mm512_mask_blend_ps(b7, _mm512_mask_blend_ps(b6, a0, a1),
                              _mm512_mask_blend_ps(b6, a2, a3));
}

// decode_srgb8 of codes 0 .. 255.
SRGB_LANES inline __m512 decode_srgb8_lanes(__m512i codes) {
  return lookup256(detail::kSrgbTables.decode.data(), codes);
}

// Byte j of the result is byte index[j] & 127 of a then b (vpermt2b). VBMI's instruction is
// written out, since an intrinsic of it cannot be inlined into these AVX-512F functions; only
// called where the CPU has VBMI.
SRGB_LANES inline __m512i permute_bytes(__m512i a, __m512i index, __m512i b) {
  __asm__("vpermt2b %[b], %[index], %[a]" : [a] "+v"(a) : [index] "v"(index), [b] "v"(b));
  return a;
}

// Per 32-bit lane i, bytes 4i + s and 64 + 4i + s (byte s of texel i in two registers taken
// together) as the lane's bytes at and at + 1.
constexpr std::array<int32_t, 16> byte_picks(int s, int at) {
  std::array<int32_t, 16> picks{};
  for (int i = 0; i < 16; ++i)
    picks[i] = ((4 * i + s) | (64 + 4 * i + s) << 8) << (8 * at);
  return picks;
}

// bits ? a : b, bit by bit.
SRGB_LANES inline __m512i select_bits(__m512i bits, __m512i a, __m512i b) {
  return _mm512_ternarylogic_epi32(bits, a, b, 0xca);
}

// decode_srgb8 of the bytes at bit offsets kShift[0..2] of sixteen texels, with VBMI. Each of
// the decode table's four byte planes is looked up for all 64 bytes at once (two permutes of
// 128 entries each, chosen by the code's top bit); each channel's lanes then take their four
// bytes from the planes. The bits are the table's.
template <int kShift0, int kShift1, int kShift2>
SRGB_LANES inline void decode_srgb8_texels(__m512i texels, __m512* out) {
  const auto& planes = detail::kSrgbTables.decode_bytes;
  // 0xff in every byte whose code has its top bit set: 0x80 becomes 0x100 - 0x01 in place.
  const __m512i top = _mm512_and_si512(texels, _mm512_set1_epi32(int32_t(0x80808080u)));
  const __m512i high = _mm512_sub_epi32(_mm512_slli_epi32(top, 1), _mm512_srli_epi32(top, 7));
  __m512i plane[4];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const uint8_t* t = planes[k].data();
    const __m512i below = permute_bytes(_mm512_loadu_si512(t), texels, _mm512_loadu_si512(t + 64));
    const __m512i above =
        permute_bytes(_mm512_loadu_si512(t + 128), texels, _mm512_loadu_si512(t + 192));
    plane[k] = select_bits(high, above, below);
  }
  const auto channel = [&]<int kShift>() SRGB_LANES {
    static constexpr auto kLow = byte_picks(kShift / 8, 0), kHigh = byte_picks(kShift / 8, 2);
    const __m512i low = permute_bytes(plane[0], _mm512_loadu_si512(kLow.data()), plane[1]);
    const __m512i high = permute_bytes(plane[2], _mm512_loadu_si512(kHigh.data()), plane[3]);
    return _mm512_castsi512_ps(select_bits(_mm512_set1_epi32(int32_t(0xffff0000u)), high, low));
  };
  out[0] = channel.template operator()<kShift0>();
  out[1] = channel.template operator()<kShift1>();
  out[2] = channel.template operator()<kShift2>();
}

// srgb8_code of values in [0, 1], the number of decision points at or below x. The curve's
// x^(1/2.4) comes from x's exponent (a table of 2^(e * 5/12)) and a quintic in its mantissa
// (by fused multiply-adds), within 2e-6 of the power on [1, 2): the code value r = 255 * e(x)
// is then within 0.0005 of the true one, and rounding it gives the code unless r lies within
// kNear of a half. Such lanes (about one in five hundred) take a guess that is the code or one
// below, floor(r + 0.25), and settle it by one look at boundary[guess], as srgb8_code settles
// its bucket's start.
SRGB_LANES inline __m512i srgb8_code_lanes(__m512 x) {
  static constexpr float kPower[16] = {1.0f,         0.74915354f,  0.56123102f, 0.42044821f,
                                       0.31498026f,  0.23596858f,  0.1767767f,  0.13243289f,
                                       0.099212566f, 0.074325445f, 0.05568117f, 0.041713745f,
                                       0.03125f,     0.023411048f, 0.01753847f, 0.013139006f};
  constexpr float kNear = 0.001f;
  const __m512 mantissa = _mm512_getmant_ps(x, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_zero);
  // -floor(log2 x), at most 15 (0 has -inf, whose negation the min takes down to 15).
  const __m512 down =
      _mm512_min_ps(_mm512_sub_ps(_mm512_setzero_ps(), _mm512_getexp_ps(x)), _mm512_set1_ps(15.0f));
  const __m512 scale = _mm512_permutexvar_ps(_mm512_cvttps_epi32(down), _mm512_loadu_ps(kPower));
  static constexpr float kQuintic[6] = {0.37824916f, 0.94603216f,   -0.48228521f,
                                        0.20208976f, -0.049227591f, 0.0051434881f};
  __m512 power = _mm512_set1_ps(kQuintic[5]);
#pragma GCC unroll 5
  for (int i = 4; i >= 0; --i)
    power = _mm512_fmadd_ps(power, mantissa, _mm512_set1_ps(kQuintic[i]));
  power = _mm512_mul_ps(power, scale);
  const __m512 curve =
      _mm512_fmsub_ps(power, _mm512_set1_ps(1.055f * 255.0f), _mm512_set1_ps(0.055f * 255.0f));
  const __m512 line = _mm512_mul_ps(x, _mm512_set1_ps(12.92f * 255.0f));
  const __mmask16 linear = _mm512_cmp_ps_mask(x, _mm512_set1_ps(0.0031308f), _CMP_LE_OQ);
  const __m512 value = _mm512_mask_blend_ps(linear, curve, line);
  const __m512 half_up = _mm512_add_ps(value, _mm512_set1_ps(0.5f));
  const __m512i rounded = _mm512_cvttps_epi32(half_up);
  const __m512 past = _mm512_sub_ps(half_up, _mm512_cvtepi32_ps(rounded));
  const __mmask16 near = _mm512_cmp_ps_mask(past, _mm512_set1_ps(kNear), _CMP_LT_OQ) |
                         _mm512_cmp_ps_mask(past, _mm512_set1_ps(1.0f - kNear), _CMP_GT_OQ);
  const __m512i top = _mm512_set1_epi32(255);
  __m512i code = _mm512_min_epi32(_mm512_max_epi32(rounded, _mm512_setzero_si512()), top);
  if (near != 0) {
    __m512i guess = _mm512_cvttps_epi32(_mm512_add_ps(value, _mm512_set1_ps(0.25f)));
    guess = _mm512_min_epi32(_mm512_max_epi32(guess, _mm512_setzero_si512()), top);
    const __m512 boundary = lookup256(detail::kSrgbTables.boundary.data(), guess);
    const __mmask16 above = _mm512_cmp_ps_mask(x, boundary, _CMP_GE_OQ);
    guess = _mm512_mask_add_epi32(guess, above, guess, _mm512_set1_epi32(1));
    code = _mm512_mask_blend_epi32(near, code, guess);
  }
  return code;
}

#undef SRGB_LANES

}  // namespace os::softgpu
