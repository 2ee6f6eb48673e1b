// Packing of clip radii into one word and of fade ramps into three.
#include "quon/display/pack.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/saturating.h"

namespace quon::display {

namespace {

// Half precision, rounding to nearest even.
uint16_t to_half(float v) {
  const uint32_t f = std::bit_cast<uint32_t>(v);
  const uint32_t sign = (f >> 16) & 0x8000;
  const int32_t exp = int32_t((f >> 23) & 0xFF) - 127 + 15;
  uint32_t mant = f & 0x7FFFFF;
  if (((f >> 23) & 0xFF) == 0xFF) return uint16_t(sign | 0x7C00 | (mant ? 0x200 : 0));
  if (exp >= 31) return uint16_t(sign | 0x7C00);
  if (exp <= 0) {
    if (exp < -10) return uint16_t(sign);
    mant |= 0x800000;
    const uint32_t shift = uint32_t(14 - exp);
    uint32_t h = mant >> shift;
    const uint32_t rest = mant & ((1u << shift) - 1), half = 1u << (shift - 1);
    if (rest > half || (rest == half && (h & 1))) ++h;
    return uint16_t(sign | h);
  }
  uint32_t h = (uint32_t(exp) << 10) | (mant >> 13);
  const uint32_t rest = mant & 0x1FFF;
  if (rest > 0x1000 || (rest == 0x1000 && (h & 1))) ++h;
  return uint16_t(sign | h);
}

}  // namespace

uint32_t pack_clip_radii(const std::array<float, 4>& clip, const std::array<float, 4>& radii) {
  const float h = std::max(std::min(clip[2] - clip[0], clip[3] - clip[1]) * 0.5f, 0.0f);
  std::array<float, 4> m{}, s{};
  bool any_negative = false;
  for (int i = 0; i < 4; ++i) {
    m[i] = std::min({std::fabs(radii[i]), h, 3.6893486e19f});
    s[i] = (radii[i] < 0 && m[i] > 0) ? -m[i] : m[i];
    any_negative |= s[i] < 0;
  }
  if (s[0] == s[1] && s[1] == s[2] && s[2] == s[3]) {
    return m[0] == 0 ? 0 : std::bit_cast<uint32_t>(s[0]);
  }
  const float top = std::max({0.0f, m[0], m[1], m[2], m[3]});
  const bool coarse = top > 63.5f;
  const float step = coarse ? 2.0f : 0.5f;
  uint32_t word = 0x60000000u | (coarse ? 0x10000000u : 0) | (any_negative ? 0x80000000u : 0);
  for (int i = 0; i < 4; ++i) {
    const uint32_t q = std::min(base::saturating_cast<uint32_t>(std::round(m[i] / step)), 127u);
    word |= q << (7 * i);
  }
  return word;
}

std::array<uint32_t, 4> pack_fade(const std::array<float, 4>& widths,
                                  const std::array<float, 4>& fade_rect,
                                  const std::array<float, 4>& clip) {
  const std::array<float, 4> inward{clip[0] - fade_rect[0], clip[1] - fade_rect[1],
                                    fade_rect[2] - clip[2], fade_rect[3] - clip[3]};
  uint32_t bytes = 0;
  std::array<uint16_t, 4> halves{};
  for (int i = 0; i < 4; ++i) {
    const float w = widths[i];
    if (w != 0 && !std::isnan(w)) {
      const float o = std::fmin(std::fmax(inward[i] / std::fabs(w), 0.0f), 1.0f);
      bytes |= base::saturating_cast<uint32_t>(o * 255.0f + 0.5f) << (8 * i);
    }
    // A NaN width is a hard edge: a NaN lane would give the shader no defined coverage.
    halves[i] = std::isnan(w) ? 0 : to_half(std::clamp(w, -65504.0f, 65504.0f));
  }
  return {uint32_t(halves[0]) | uint32_t(halves[1]) << 16,
          uint32_t(halves[2]) | uint32_t(halves[3]) << 16, bytes, 0};
}

}  // namespace quon::display
