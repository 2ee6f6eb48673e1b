// The motion engine's own single-precision e^x, sine and cosine, so that curves sample to the
// same bits on every machine whatever the platform's math library does.
#pragma once

#include <cmath>
#include <cstdint>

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

float exp(float x);

struct SinCos {
  float sin;
  float cos;
};
SinCos sin_cos(float y);

}  // namespace quon::motion::f32
