// Stroke segments and filled triangles of an element's vector shape.
#include "quon/runtime/paint/shape_paint.h"

#include <algorithm>

#include "base/fatal.h"
#include "quon/runtime/paint/blend.h"
#include "quon/runtime/paint/pack.h"

namespace quon::runtime::paint::shape_paint {

namespace {

constexpr float kInvisible = 0.0005f;

struct Frame {
  std::array<float, 2> origin, scale;
  std::array<float, 2> at(const Point& p) const {
    return {origin[0] + p[0] * scale[0], origin[1] + p[1] * scale[1]};
  }
};

void stroke(std::vector<Instance>& list, const Piece& piece, const Frame& f,
            const std::array<float, 4>& fill, const std::array<float, 4>& clip,
            const std::array<uint32_t, 4>& fade, float stroke_scale) {
  const size_t n = piece.points.size();
  const size_t segments = piece.closed ? n : (n == 0 ? 0 : n - 1);
  const float hw = stroke_scale * piece.width * 0.5f;
  const float pad = std::max(hw, 0.5f) + 1;
  const bool round = (piece.extra & 1) != 0;
  for (size_t i = 0; i < segments; ++i) {
    const auto a = f.at(piece.points[i]);
    const auto b = f.at(piece.points[(i + 1) % n]);
    Instance in;
    const float x0 = std::min(a[0], b[0]) - pad, y0 = std::min(a[1], b[1]) - pad;
    in.rect = {x0, y0, (std::max(a[0], b[0]) + pad) - x0, (std::max(a[1], b[1]) + pad) - y0};
    in.radii = {a[0], a[1], b[0], b[1]};
    in.fill = fill;
    in.params = {hw, float(kStroke), round ? 1.0f : 0.0f, 1};
    in.clip = clip;
    in.fade = fade;
    list.push_back(in);
  }
}

void fill_polygon(std::vector<Instance>& list, const Piece& piece, const Frame& f,
                  const std::array<float, 4>& fill, const std::array<float, 4>& clip,
                  const std::array<uint32_t, 4>& fade) {
  const auto triangles = triangulate_fill(piece.points);
  for (const Triangle& t : triangles) {
    for (uint64_t v : t.v) {
      if (v >= piece.points.size()) base::fatal("quon: a triangle names a point the shape lacks");
    }
    const auto a = f.at(piece.points[t.v[0]]);
    const auto b = f.at(piece.points[t.v[1]]);
    const auto c = f.at(piece.points[t.v[2]]);
    Instance in;
    const float x0 = std::min({a[0], b[0], c[0]}), y0 = std::min({a[1], b[1], c[1]});
    in.rect = {x0, y0, std::max({a[0], b[0], c[0]}) - x0, std::max({a[1], b[1], c[1]}) - y0};
    in.radii = {a[0], a[1], b[0], b[1]};
    in.uv = {c[0], c[1], 0, 0};
    in.fill = fill;
    in.params = {float(t.outline), float(kTriangle), 0, 1};
    in.clip = clip;
    in.fade = fade;
    list.push_back(in);
  }
}

}  // namespace

void push_shape(std::vector<Instance>& list, const Shape& shape, std::array<float, 2> origin,
                std::array<float, 2> scale, bool srgb_blend, const std::array<float, 4>& clip,
                const std::array<float, 4>& fade_widths, float stroke_scale, float opacity) {
  const Box c{clip[0], clip[1], clip[2], clip[3]};
  const std::array<uint32_t, 4> fade = pack_fade(fade_widths, c, c);
  const Frame f{origin, scale};
  for (const Piece& piece : shape.pieces) {
    if (opacity * piece.colour.a <= kInvisible) continue;
    const auto fill = blend::premul(
        {piece.colour.r, piece.colour.g, piece.colour.b, piece.colour.a}, srgb_blend, opacity);
    if (piece.kind == Piece::Kind::Stroke) {
      stroke(list, piece, f, fill, clip, fade, stroke_scale);
    } else {
      fill_polygon(list, piece, f, fill, clip, fade);
    }
  }
}

}  // namespace quon::runtime::paint::shape_paint
