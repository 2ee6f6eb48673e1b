// Range reduction plus short polynomials; constants are the f32 values the curves are tuned with.
#include "quon/motion/f32_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/saturating.h"

namespace quon::motion::f32 {

float exp(float x) {
  if (x < -87.0f) return 0.0f;
  if (x > 88.0f) return std::numeric_limits<float>::infinity();
  const float k = std::round(x * 1.442695f);  // ties away from zero
  // ln 2 split in two so that k * ln2_hi is exact; both products are fused.
  float r = std::fma(-k, 0.693145751953125f, x);
  r = std::fma(-k, 1.428606765330187e-06f, r);
  const float r2 = r * r;
  const float p =
      1.0f + r + r2 * (0.5f + r / 6.0f + r2 * (1.0f / 24.0f + r / 120.0f + r2 / 720.0f));
  const int32_t ki = base::saturating_cast<int32_t>(k);
  const float scale = std::bit_cast<float>(static_cast<uint32_t>(127 + ki) << 23);
  return p * scale;
}

SinCos sin_cos(float y) {
  const float k = std::round(y * 0.63661975f);  // ties away from zero
  const float r = y - k * 1.5707964f + k * 4.371139e-08f;
  const float r2 = r * r;
  const float r4 = r2 * r2;
  const float s =
      r + r2 * r * (-1.0f / 6.0f + r2 / 120.0f + r4 * (-1.0f / 5040.0f + r2 * 2.7557319e-06f));
  const float c = 1.0f + r2 * (-0.5f + r2 / 24.0f +
                               r4 * (-1.0f / 720.0f + r2 * (2.4801588e-05f - r2 * 2.755732e-07f)));
  const int32_t ki = base::saturating_cast<int32_t>(k);
  const bool odd = (ki & 1) != 0;
  float sin_v = odd ? c : s;
  float cos_v = odd ? s : c;
  if ((ki & 2) != 0) sin_v = -sin_v;
  if (((static_cast<uint32_t>(ki) + 1u) & 2u) != 0) cos_v = -cos_v;
  return {sin_v, cos_v};
}

}  // namespace quon::motion::f32
