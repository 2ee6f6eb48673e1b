// Inline glyphs and images, zoomed glyphs and plain rectangles.
#include "quon/runtime/paint/paint_helpers.h"

#include "quon/runtime/paint/blend.h"
#include "quon/runtime/paint/pack.h"

namespace quon::runtime::paint::paint_helpers {

namespace {

std::array<uint32_t, 4> fades(const std::array<float, 4>& fade, const std::array<float, 4>& c) {
  const Box clip{c[0], c[1], c[2], c[3]};
  return pack_fade(fade, clip, clip);
}

}  // namespace

std::optional<Instance> glyph_or_image(const text::GlyphQuad& quad, const PlaceImage& place,
                                       const std::array<float, 4>& colour,
                                       const std::array<float, 4>& clip,
                                       const std::array<float, 4>& fade) {
  if (quad.image == 0) return blend::glyph(quad, colour, clip, fade);
  if (!place) return std::nullopt;
  const auto placed = place(quad.image - 1, quad.width, quad.height);
  if (!placed) return std::nullopt;
  Instance in;
  in.rect = {quad.x, quad.y, quad.width, quad.height};
  in.fill = {0, 0, 0, colour[3]};
  in.params = {float(placed->page), float(kImage), placed->premultiplied ? 1.0f : 0.0f, 1};
  const auto& t = placed->texels;
  in.uv = {float(t[0]), float(t[1]), float(t[2]), float(t[3])};
  in.clip = clip;
  in.fade = fades(fade, clip);
  return in;
}

Instance zoom_glyph(Instance& record, std::array<float, 2> to, std::array<float, 2> from,
                    float factor) {
  if (factor == 1 && to == from) return record;
  if (record.params[1] == float(kGlyph) && record.uv[2] == 0) {
    record.uv[2] = record.rect[2];
    record.uv[3] = record.rect[3];
  }
  record.rect = {factor * (record.rect[0] - from[0]) + to[0],
                 factor * (record.rect[1] - from[1]) + to[1], factor * record.rect[2],
                 factor * record.rect[3]};
  return record;
}

Instance rect_inst(const std::array<float, 4>& rect, const std::array<float, 4>& colour,
                   const std::array<float, 4>& clip, const std::array<float, 4>& fade,
                   float radius) {
  Instance in;
  in.rect = rect;
  in.radii = {radius, radius, radius, radius};
  in.fill = colour;
  in.params = {0, float(kRoundedRect), 0, 1};
  in.clip = clip;
  in.fade = fades(fade, clip);
  return in;
}

}  // namespace quon::runtime::paint::paint_helpers
