// Colour premultiplication and the glyph and icon records.
#include "quon/runtime/paint/blend.h"

#include <cmath>

#include "base/saturating.h"
#include "quon/runtime/paint/pack.h"

namespace quon::runtime::paint::blend {

namespace {

float encode(float c) {
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

Box box(const std::array<float, 4>& c) {
  return {c[0], c[1], c[2], c[3]};
}

// Within 2^-9 of the nearest whole number (halves away from zero).
bool near_whole(float v) {
  return std::fabs(v - std::round(v)) < 0.001953125f;
}

}  // namespace

std::array<float, 4> premul(const std::array<float, 4>& colour, bool srgb, float opacity) {
  const float a = opacity * colour[3];
  std::array<float, 3> rgb{colour[0], colour[1], colour[2]};
  if (srgb) {
    for (float& c : rgb)
      c = encode(c);
  }
  return {rgb[0] * a, rgb[1] * a, rgb[2] * a, a};
}

uint32_t page_of(const text::GlyphQuad& quad) {
  return base::saturating_cast<uint32_t>(std::floor(quad.v)) >> 11;
}

float row_of(const text::GlyphQuad& quad) {
  const uint32_t whole = base::saturating_cast<uint32_t>(std::floor(quad.v));
  return quad.v - float(whole & ~0x7FFu);
}

Instance glyph(const text::GlyphQuad& quad, const std::array<float, 4>& colour,
               const std::array<float, 4>& clip, const std::array<float, 4>& fade) {
  Instance in;
  in.rect = {quad.x, quad.y, quad.width, quad.height};
  in.fill = colour;
  in.params = {0, float(kGlyph), float(page_of(quad)), 1};
  in.uv = {quad.u, row_of(quad), 0, 0};
  in.clip = clip;
  in.fade = pack_fade(fade, box(clip), box(clip));
  return in;
}

Instance icon_inst(const text::GlyphQuad& quad, std::array<float, 2> position,
                   const std::array<float, 4>& colour, const std::array<float, 4>& clip,
                   const std::array<float, 4>& fade, float size, float angle) {
  const float a = std::isnan(quad.width) ? 1.0f : std::fmax(quad.width, 1.0f);
  const auto [x, y] = position;
  const float row = row_of(quad);
  Instance in;
  const bool exact =
      angle == 0 && near_whole(x) && near_whole(y) && std::fabs(size - a) < 0.001953125f;
  if (exact) {
    in.rect = {std::round(x), std::round(y), a, a};
    in.uv = {quad.u, row, 0, 0};
  } else {
    const float r = size / a;
    in.rect = {x - r, y - r, size + 2 * r, size + 2 * r};
    in.uv = {quad.u - 1, row - 1, a + 2, a + 2};
  }
  in.fill = colour;
  in.params = {angle, float(kGlyph), float(page_of(quad)), 1};
  in.clip = clip;
  in.fade = pack_fade(fade, box(clip), box(clip));
  return in;
}

}  // namespace quon::runtime::paint::blend
