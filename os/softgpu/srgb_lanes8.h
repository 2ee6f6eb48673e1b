// 8-bit sRGB decoding and encoding of eight channels at once with AVX2 and FMA, giving the
// floats and bytes of decode_srgb8 and srgb8_code: both gather from the tables.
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

// srgb8_code of values in [+0, 1]: each lane's bucket read by one gather, the code its start
// and one more where the float's low bits reach those of the decision point inside it (floats
// of one bucket share their other bits, and a positive float's bits order as the float).
SRGB_LANES8 inline __m256i srgb8_code_lanes8(__m256 x) {
  const __m256i bits = _mm256_castps_si256(x);
  const __m256i bucket =
      _mm256_i32gather_epi32(reinterpret_cast<const int*>(detail::kSrgbTables.bucket.data()),
                             _mm256_srli_epi32(bits, detail::kEncodeShift), 4);
  const __m256i low = _mm256_and_si256(bits, _mm256_set1_epi32((1 << detail::kEncodeShift) - 1));
  const __m256i point = _mm256_and_si256(bucket, _mm256_set1_epi32(0xffff));
  // All ones (-1) where low reaches the point: low > point - 1.
  const __m256i past = _mm256_cmpgt_epi32(low, _mm256_sub_epi32(point, _mm256_set1_epi32(1)));
  return _mm256_sub_epi32(_mm256_srli_epi32(bucket, 16), past);
}

#undef SRGB_LANES8

}  // namespace os::softgpu
