// Gradient fills.
#include "quon/runtime/paint/gradients.h"

#include <algorithm>
#include <cmath>

#include "quon/runtime/paint/box_colors.h"

namespace quon::runtime::paint::gradients {

namespace {

constexpr float kDrawn = 0.0005f;

Instance record(const Target& t) {
  Instance in;
  in.rect = t.rect;
  in.radii = t.signed_radii;
  in.clip = t.clip;
  in.fade = t.fade;
  return in;
}

// The quad of a radial segment cut down to the ellipse of its outer stop, relative to the box;
// widened to the box's edges where it reaches into a rounded corner.
struct Quad {
  float x0, y0, x1, y1;
};

Quad reduced(float cx, float cy, float rx, float ry, float t1, float w, float h,
             const std::array<float, 4>& radii) {
  Quad q{std::max(std::floor(cx - t1 * rx - 1), 0.0f), std::max(std::floor(cy - t1 * ry - 1), 0.0f),
         std::min(std::ceil(cx + t1 * rx + 1), w), std::min(std::ceil(cy + t1 * ry + 1), h)};
  const float largest = *std::max_element(radii.begin(), radii.end());
  const float r = std::min({largest, w / 2, h / 2});
  if (!(r > 0)) return q;
  const bool top = q.y0<r, bottom = q.y1> h - r;
  if (q.x0 < r && (top || bottom)) q.x0 = 0;
  if (q.x1 > w - r && (top || bottom)) q.x1 = w;
  const bool left = q.x0<r, right = q.x1> w - r;
  if (top && (left || right)) q.y0 = 0;
  if (bottom && (left || right)) q.y1 = h;
  if (q.x0 == 0 && (q.y0 == 0 || q.y1 == h)) q.x1 = std::max(q.x1, std::min(2 * r, w));
  if (q.x1 == w && (q.y0 == 0 || q.y1 == h)) q.x0 = std::min(q.x0, std::max(w - 2 * r, 0.0f));
  if (q.y0 == 0 && (q.x0 == 0 || q.x1 == w)) q.y1 = std::max(q.y1, std::min(2 * r, h));
  if (q.y1 == h && (q.x0 == 0 || q.x1 == w)) q.y0 = std::min(q.y0, std::max(h - 2 * r, 0.0f));
  return q;
}

}  // namespace

bool folds_fill(bool merged, float opacity, float fill_alpha) {
  return !merged && opacity < 1 && fill_alpha >= 1;
}

void push_vertical(std::vector<Instance>& list, const Target& t, const Color& top,
                   const Color& bottom, const Rgba& fill, bool fold) {
  auto colour = [&](const Color& c) {
    if (!fold) return box_colors::premul(c, t.srgb, c.a * t.opacity);
    const Rgba g = box_colors::premul(c, t.srgb, c.a);
    Rgba r;
    for (size_t i = 0; i < 4; ++i)
      r[i] = (g[i] + fill[i] * (1 - g[3])) * t.opacity;
    return r;
  };
  const Rgba a = colour(top), b = colour(bottom);
  if (!(a[3] > kDrawn || b[3] > kDrawn)) return;
  Instance in = record(t);
  in.fill = a;
  in.params = {0, float(kGradient), 0, 1};
  in.uv = b;
  list.push_back(in);
}

void push_stops(std::vector<Instance>& list, const Target& t, std::span<const GradientStop> stops,
                const GradientKind& kind) {
  const size_t n = stops.size();
  if (n < 2) return;
  const float w = t.rect[2], h = t.rect[3];
  const bool angled = kind.tag == GradientKind::kLinear;
  for (size_t i = 0; i + 1 < n; ++i) {
    const Color& a = stops[i].color;
    const Color& b = stops[i + 1].color;
    const Rgba c0 = box_colors::premul(a, t.srgb, a.a * t.opacity);
    const Rgba c1 = box_colors::premul(b, t.srgb, b.a * t.opacity);
    if (c0[3] <= kDrawn && c1[3] <= kDrawn) continue;
    const float t0 = stops[i].position, t1 = stops[i + 1].position;
    Instance in = record(t);
    in.fill = c0;
    in.border = c1;
    // Open ends: the first segment also paints below t0 and the last above t1.
    in.params = {i > 0 ? t0 + 2 : t0, float(kGradientStop), 0, i + 2 < n ? t1 + 2 : t1};
    if (angled) {
      const float th = kind.values[0];
      const float sn = std::sin(th), cs = std::cos(th);
      const float len = std::max(std::fabs(sn) * w + std::fabs(cs) * h, 0.001f);
      in.uv = {sn / len, -cs / len, 0, 0};
      list.push_back(in);
      continue;
    }
    const float cx = kind.values[0] * w, cy = kind.values[1] * h;
    const float rx = std::max(kind.values[2] * t.scale, 0.001f);
    const float ry = std::max(kind.values[3] * t.scale, 0.001f);
    if (i + 2 == n) {
      in.uv = {cx, cy, rx, ry};
      list.push_back(in);
      continue;
    }
    const Quad q = reduced(cx, cy, rx, ry, t1, w, h, t.signed_radii);
    if (q.x1 <= q.x0 || q.y1 <= q.y0) continue;
    in.rect = {t.rect[0] + q.x0, t.rect[1] + q.y0, q.x1 - q.x0, q.y1 - q.y0};
    const auto& r = t.signed_radii;
    in.radii = {q.x0 == 0 && q.y0 == 0 ? r[0] : 0, q.x1 == w && q.y0 == 0 ? r[1] : 0,
                q.x1 == w && q.y1 == h ? r[2] : 0, q.x0 == 0 && q.y1 == h ? r[3] : 0};
    in.uv = {cx - q.x0, cy - q.y0, rx, ry};
    list.push_back(in);
  }
}

}  // namespace quon::runtime::paint::gradients
