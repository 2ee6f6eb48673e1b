// OKLab conversions with the published matrices, and the lane layouts of typed values.
#include "quon/motion/value.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/fatal.h"

namespace quon::motion {

void require_lanes(size_t have, size_t need) {
  if (have < need) {
    base::fatal("range end index " + std::to_string(need) + " out of range for slice of length " +
                std::to_string(have));
  }
}

namespace value {

float srgb_decode(float c) {
  if (c <= 0.04045f) return c / 12.92f;
  return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float srgb_encode(float c) {
  if (c <= 0.0031308f) return 12.92f * c;
  return 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

std::array<float, 3> linear_to_oklab(float r, float g, float b) {
  const float l = 0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b;
  const float m = 0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b;
  const float s = 0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b;
  const float l_ = std::cbrt(l);
  const float m_ = std::cbrt(m);
  const float s_ = std::cbrt(s);
  return {0.2104542553f * l_ + 0.7936177850f * m_ - 0.0040720468f * s_,
          1.9779984951f * l_ - 2.4285922050f * m_ + 0.4505937099f * s_,
          0.0259040371f * l_ + 0.7827717662f * m_ - 0.8086757660f * s_};
}

std::array<float, 3> oklab_to_linear(float L, float a, float b) {
  const float l_ = L + 0.3963377774f * a + 0.2158037573f * b;
  const float m_ = L - 0.1055613458f * a - 0.0638541728f * b;
  const float s_ = L - 0.0894841775f * a - 1.2914855480f * b;
  const float l = l_ * l_ * l_;
  const float m = m_ * m_ * m_;
  const float s = s_ * s_ * s_;
  return {4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
          -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
          -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s};
}

std::array<float, 3> Color::to_oklab() const {
  return linear_to_oklab(srgb_decode(r), srgb_decode(g), srgb_decode(b));
}

namespace {

float clamp01(float v) {
  if (v < 0.0f) return 0.0f;
  if (v > 1.0f) return 1.0f;
  return v;  // NaN passes through
}

void write_premultiplied(const std::array<float, 3>& lab, float alpha, std::span<float> lanes) {
  require_lanes(lanes.size(), 4);
  lanes[0] = lab[0] * alpha;
  lanes[1] = lab[1] * alpha;
  lanes[2] = lab[2] * alpha;
  lanes[3] = alpha;
}

// Un-premultiplies and converts to clamped linear channels; false for transparent lanes.
bool lanes_to_clamped_linear(std::span<const float> lanes, float alpha, std::array<float, 3>& out) {
  if (alpha <= 1e-6f) return false;
  const auto rgb = oklab_to_linear(lanes[0] / alpha, lanes[1] / alpha, lanes[2] / alpha);
  for (size_t i = 0; i < 3; ++i)
    out[i] = clamp01(rgb[i]);
  return true;
}

}  // namespace

void write_linear_color_lanes(const LinearRgba& c, std::span<float> lanes) {
  write_premultiplied(linear_to_oklab(c.r, c.g, c.b), c.a, lanes);
}

LinearRgba read_linear_color_lanes(std::span<const float> lanes) {
  require_lanes(lanes.size(), 4);
  const float alpha = clamp01(lanes[3]);
  std::array<float, 3> rgb{};
  if (!lanes_to_clamped_linear(lanes, alpha, rgb)) return {};
  return {rgb[0], rgb[1], rgb[2], alpha};
}

}  // namespace value

void Lanes<float>::write(float v, std::span<float> lanes) {
  require_lanes(lanes.size(), 1);
  lanes[0] = v;
}
float Lanes<float>::read(std::span<const float> lanes) {
  require_lanes(lanes.size(), 1);
  return lanes[0];
}

void Lanes<Pair>::write(const Pair& v, std::span<float> lanes) {
  require_lanes(lanes.size(), 2);
  lanes[0] = v[0];
  lanes[1] = v[1];
}
Pair Lanes<Pair>::read(std::span<const float> lanes) {
  require_lanes(lanes.size(), 2);
  return {lanes[0], lanes[1]};
}

void Lanes<Rect>::write(const Rect& v, std::span<float> lanes) {
  require_lanes(lanes.size(), 4);
  lanes[0] = v.x;
  lanes[1] = v.y;
  lanes[2] = v.x + v.w;
  lanes[3] = v.y + v.h;
}
Rect Lanes<Rect>::read(std::span<const float> lanes) {
  require_lanes(lanes.size(), 4);
  // Crossed edges during an overshoot read as a negative size, not clamped.
  return {lanes[0], lanes[1], lanes[2] - lanes[0], lanes[3] - lanes[1]};
}

void Lanes<Corners>::write(const Corners& v, std::span<float> lanes) {
  require_lanes(lanes.size(), 4);
  lanes[0] = v.top_left;
  lanes[1] = v.top_right;
  lanes[2] = v.bottom_right;
  lanes[3] = v.bottom_left;
}
Corners Lanes<Corners>::read(std::span<const float> lanes) {
  require_lanes(lanes.size(), 4);
  return {lanes[0], lanes[1], lanes[2], lanes[3]};
}

void Lanes<value::Color>::write(const value::Color& v, std::span<float> lanes) {
  value::write_premultiplied(v.to_oklab(), v.a, lanes);
}
value::Color Lanes<value::Color>::read(std::span<const float> lanes) {
  require_lanes(lanes.size(), 4);
  const float alpha = lanes[3];
  std::array<float, 3> rgb{};
  if (!value::lanes_to_clamped_linear(lanes, alpha, rgb)) return {};
  return {value::srgb_encode(rgb[0]), value::srgb_encode(rgb[1]), value::srgb_encode(rgb[2]),
          std::min(alpha, 1.0f)};
}

}  // namespace quon::motion
