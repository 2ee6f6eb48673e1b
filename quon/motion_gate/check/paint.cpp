// Painted values and colour difference.
#include "quon/motion_gate/check/paint.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "quon/motion/value.h"

namespace quon::motion_gate::check::paint {

namespace {

// 0.08 × √2 in single precision: a colour lane of this size counts as one unit of change.
constexpr float kLabUnit = 0.11313708f;

// The published OKLab toe (k1 = 0.206, k2 = 0.03, k3 = (1 + k1) / (1 + k2)).
constexpr float kToeK1 = 0.206f;
constexpr float kToeK3 = 1.1708738f;
constexpr float kToe4K2K3 = 0.14050485f;

}  // namespace

float toe(float l) {
  const float t = kToeK3 * l - kToeK1;
  return 0.5f * (t + std::sqrt(std::fmax(t * t + kToe4K2K3 * l, 0.0f)));
}

namespace {

// Writes the toe-corrected lightness and the a and b scaled with it.
void lab_lanes(float r, float g, float b, float* out) {
  const auto [l, a, bb] = motion::value::linear_to_oklab(r, g, b);
  const float lt = toe(l);
  const float s = l > 1e-4f ? lt / l : 0.0f;
  out[0] = lt / kLabUnit;
  out[1] = a * s / kLabUnit;
  out[2] = bb * s / kLabUnit;
}

// max(w, 0) × max(h, 0), a NaN side counting as 0.
float area(const Rect& r) {
  return std::fmax(r[2], 0.0f) * std::fmax(r[3], 0.0f);
}

PaintVec scalar(float v) {
  return {v, 0, 0, 0, 0, 0};
}

float one(const Paint&, const Rect&) {
  return 1;
}

float shown(const Paint&, const Rect& r) {
  return area(r) >= 16 ? 1.0f : 0.0f;
}

PaintVec gradient_mean(const Paint& p) {
  const PaintVec a = lab(p.gradient);
  const PaintVec b = lab(p.gradient_end);
  PaintVec m;
  for (size_t i = 0; i < m.size(); ++i)
    m[i] = (a[i] + b[i]) * 0.5f;
  return m;
}

float ring_weight(float w, float h, float width) {
  return salience(6 * std::fmin(2 * (w + h) * width, w * h));
}

float radius_weight(const Paint& p, const Rect&) {
  const bool seen = p.fill.a > 0.02f || (p.border_width > 0 && p.border.a > 0.02f) ||
                    p.gradient.a > 0.02f || p.backdrop_blur > 0;
  return seen ? 1.0f : 0.0f;
}

PaintVec effect_vector(const Paint& p) {
  if (!p.effect) return {};
  const auto& e = *p.effect;
  return {2 * e[0], 2 * e[1], 2 * e[2], 2 * e[3], 0, 2};
}

PaintVec image_row(const Paint& p) {
  if (!p.image) return {};
  return image_vector(p.image->first, p.image->second);
}

constexpr uint64_t kGolden = 0x9e3779b97f4a7c15ull;
constexpr uint64_t kMurmur = 0xff51afd7ed558ccdull;

uint64_t mix(uint64_t x) {
  return (x ^ x >> 29 ^ x >> 33 ^ x >> 62) * kMurmur;
}

std::string one_decimal(float v) {
  return fmt::format("{:.1f}", v);
}

}  // namespace

const Color& color_slot(const Paint& p, size_t slot) {
  switch (slot) {
    case 0:
      return p.fill;
    case 1:
      return p.border;
    case 2:
      return p.text_color;
    case 3:
      return p.shadow;
    case 4:
      return p.gradient;
    default:
      return p.outline;
  }
}

PaintVec lab(const Color& c) {
  PaintVec v;
  const float a = c.a;
  lab_lanes(c.r * a, c.g * a, c.b * a, v.data());
  const float w = 1 - a;
  lab_lanes(c.r * a + w, c.g * a + w, c.b * a + w, v.data() + 3);
  return v;
}

float salience(float x) {
  if (x < 16) return 0;
  return std::clamp(std::pow(x / 1600, 0.25f), 0.5f, 2.5f);
}

PaintVec image_vector(uint64_t p, uint64_t q) {
  uint64_t s = (q + 31 * p) ^ kGolden;
  s ^= s >> 33;
  uint64_t h = s * kMurmur;
  PaintVec v;
  for (size_t k = 0; k < v.size(); ++k) {
    v[k] = (float(h >> 40) * 0x1p-24f * 2 - 1) / 1.41f;
    h = mix(h);
  }
  return v;
}

const std::array<Property, 13> PROPERTIES{{
    {"fill", [](const Paint& p) { return lab(p.fill); },
     [](const Paint&, const Rect& r) { return salience(area(r)); }},
    {"border", [](const Paint& p) { return lab(p.border); },
     [](const Paint& p, const Rect& r) {
       return ring_weight(r[2], r[3], std::fmax(p.border_width, 1.0f));
     }},
    {"text-color", [](const Paint& p) { return lab(p.text_color); },
     [](const Paint&, const Rect& r) { return salience(area(r) * 0.4f); }},
    {"shadow", [](const Paint& p) { return lab(p.shadow); },
     [](const Paint&, const Rect& r) { return salience(area(r) * 0.5f); }},
    {"gradient", gradient_mean, [](const Paint&, const Rect& r) { return salience(area(r)); }},
    {"outline", [](const Paint& p) { return lab(p.outline); },
     [](const Paint&, const Rect& r) { return ring_weight(r[2], r[3], 2); }},
    {"radius", [](const Paint& p) { return scalar(p.radius / 3); }, radius_weight},
    {"border-width", [](const Paint& p) { return scalar(p.border_width); },
     [](const Paint& p, const Rect&) { return p.border.a > 0.05f ? 1.0f : 0.0f; }},
    {"blur", [](const Paint& p) { return scalar(p.blur * 0.5f); }, one},
    {"backdrop-blur", [](const Paint& p) { return scalar(p.backdrop_blur * 0.25f); }, one},
    {"shadow-blur", [](const Paint& p) { return scalar(p.shadow_blur * 0.25f); },
     [](const Paint& p, const Rect&) { return p.shadow.a > 0.05f ? 1.0f : 0.0f; }},
    {"effect", effect_vector, shown},
    {"image", image_row, shown},
}};

std::string value(const Paint& p, std::string_view name) {
  for (size_t slot = 0; slot < kColorSlots; ++slot) {
    if (PROPERTIES[slot].name == name) return color_slot(p, slot).hex();
  }
  if (name == "radius") return one_decimal(p.radius);
  if (name == "border-width") return one_decimal(p.border_width);
  if (name == "blur") return one_decimal(p.blur);
  if (name == "backdrop-blur") return one_decimal(p.backdrop_blur);
  if (name == "shadow-blur") return one_decimal(p.shadow_blur);
  if (name == "image") {
    return p.image ? fmt::format("#{}.{}", p.image->first, p.image->second) : "none";
  }
  if (name == "effect") {
    if (!p.effect) return "none";
    const auto& e = *p.effect;
    return fmt::format("[{:.2f} {:.2f} {:.2f} {:.2f}]", e[0], e[1], e[2], e[3]);
  }
  if (name == "z-order") return fmt::format("{}", p.z);
  return {};
}

uint16_t at_once(bool all, std::optional<bool> blur) {
  uint16_t mask = all ? 0x047B : 0;
  if (blur.value_or(all)) mask |= 0x0100;
  return mask;
}

float distance(const PaintVec& a, const PaintVec& b) {
  float sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const float d = a[i] - b[i];
    sum += d * d;
  }
  return std::sqrt(sum);
}

}  // namespace quon::motion_gate::check::paint
