// The motion engine's own single-precision e^x, sine and cosine, so that curves sample to the
// same bits on every machine whatever the platform's math library does.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quon::motion::f32 {

// std::round (half away from zero) to the same bits, inline: without SSE4.1 the library call is
// the costliest step of snapping a rectangle. Below 2^23 the truncation is exact in an int32
// and x - trunc(x) is exact; from 2^23 up every float is whole (NaN and infinity return as is).
inline float round(float x) {
  if (!(std::fabs(x) < 8388608.0f)) return x;
  const float t = std::copysign(static_cast<float>(static_cast<int32_t>(x)), x);
  // From a compare, not a branch: the fractions a moving frame snaps are unpredictable.
  const auto up = static_cast<float>(std::fabs(x - t) >= 0.5f);
  return t + std::copysign(up, x);
}

// f32::round of four floats at once, to the same bits lane by lane: the same steps on vector
// lanes, each of whose operations rounds as its scalar one does.
inline std::array<float, 4> round4(const std::array<float, 4>& in) {
#if defined(__SSE2__)
  const __m128 x = _mm_loadu_ps(in.data());
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 x_sign = _mm_and_ps(sign, x);
  // False for NaN, as the scalar test is: those lanes, and whole floats, return as they are.
  const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(sign, x), _mm_set1_ps(8388608.0f));
  const __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
  const __m128 t = _mm_or_ps(_mm_andnot_ps(sign, whole), x_sign);
  const __m128 fraction = _mm_andnot_ps(sign, _mm_sub_ps(x, t));
  const __m128 up = _mm_and_ps(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f)), _mm_set1_ps(1.0f));
  const __m128 rounded = _mm_add_ps(t, _mm_or_ps(up, x_sign));
  std::array<float, 4> out;
  _mm_storeu_ps(out.data(), _mm_or_ps(_mm_and_ps(small, rounded), _mm_andnot_ps(small, x)));
  return out;
#else
  return {round(in[0]), round(in[1]), round(in[2]), round(in[3])};
#endif
}

// std::fmin and std::fmax to the C library's bits, inline: a call spills every vector register
// of the caller. Between ordered values the library returns the second of two equal ones, as
// the comparison below does (signed zeros included); a NaN goes to the library.
inline float fmin(float x, float y) {
  if (x == x && y == y) return x < y ? x : y;
  return std::fmin(x, y);
}
inline float fmax(float x, float y) {
  if (x == x && y == y) return x > y ? x : y;
  return std::fmax(x, y);
}

float exp(float x);

struct SinCos {
  float sin;
  float cos;
};
SinCos sin_cos(float y);

}  // namespace quon::motion::f32
