// The scope scan, the size and byte rules of layer targets and the Gaussian kernels of blurred
// layers; the targets themselves are made and pooled by the renderer.
#include "quon/render/layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/fatal.h"
#include "base/saturating.h"
#include "quon/render/uber.h"

namespace quon::render::layers {
namespace {

using display::kGlyph;
using display::kLayerBegin;
using display::kLayerEnd;

// The record's kind, params.y, as the renderer reads it; 255 for no whole kind.
uint8_t kind_of(const Instance& r) {
  const float k = r.params[1];
  return k >= 0 && k <= 13 && k == std::floor(k) ? uint8_t(k) : uint8_t{255};
}

bool empty(const Box& b) {
  return !(b[0] < b[2] && b[1] < b[3]);
}

Box intersect(const Box& a, const Box& b) {
  return {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
}

Box widen(const Box& b, float m) {
  return {b[0] - m, b[1] - m, b[2] + m, b[3] + m};
}

void grow(Box& b, const Box& by) {
  b = {std::min(b[0], by[0]), std::min(b[1], by[1]), std::max(b[2], by[2]), std::max(b[3], by[3])};
}

// The bounding box of a box's corners turned by `angle` about `pivot`.
Box turned_box(const Box& b, float angle, std::array<float, 2> pivot) {
  const float c = std::cos(angle), s = std::sin(angle);
  Box out{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (float x : {b[0], b[2]}) {
    for (float y : {b[1], b[3]}) {
      const float dx = x - pivot[0], dy = y - pivot[1];
      const float tx = pivot[0] + dx * c - dy * s, ty = pivot[1] + dx * s + dy * c;
      grow(out, {tx, ty, tx, ty});
    }
  }
  return out;
}

uint64_t pieces(const std::array<float, 4>& v) {
  uint64_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const float f = std::clamp(std::isnan(v[i]) ? 0.0f : v[i], 0.0f, 65535.0f);
    out |= uint64_t(static_cast<uint32_t>(f) & 0xFFFF) << (16 * i);
  }
  return out;
}

// The margin a member's footprint reaches beyond its rectangle: the uber vertex stage's for
// the kinds it grows by their softness; an effect slot's hook draws up to `params.z` + 1 past.
float member_margin(const Instance& r) {
  switch (const uint8_t kind = kind_of(r)) {
    case 12:
      return r.params[2] + 1;
    case 0:
    case 1:
    case 4:
    case 10:
    case 11:
      return uber::vertex_margin(kind, r.params[2]);
    default:
      return 1;
  }
}

Box member_box(const Instance& r) {
  const Box rect{r.rect[0], r.rect[1], r.rect[0] + r.rect[2], r.rect[1] + r.rect[3]};
  Box b;
  if (kind_of(r) == kGlyph && r.params[0] != 0) {
    b = turned_box(rect, r.params[0], {r.rect[0] + r.rect[2] * 0.5f, r.rect[1] + r.rect[3] * 0.5f});
  } else {
    b = widen(rect, member_margin(r));
  }
  return intersect(b, r.clip);
}

}  // namespace

std::vector<Layer> scan(std::span<const Instance> instances, uint32_t width, uint32_t height,
                        const PooledLookup& pooled) {
  std::vector<Layer> layers;
  std::vector<uint32_t> open;
  const float w = float(width), h = float(height);
  for (uint32_t i = 0; i < instances.size(); ++i) {
    const Instance& r = instances[i];
    const uint8_t kind = kind_of(r);
    if (kind == kLayerBegin) {
      Layer l;
      l.first = i;
      l.cached = r.params[3] == 1;
      l.cache_key = pieces(r.radii);
      l.content_version = pieces(r.uv);
      l.turned = r.border[1] != 0;
      l.angle = r.border[1];
      l.pivot = {r.border[2], r.border[3]};
      l.bounds = {r.rect[0], r.rect[1], r.rect[0] + r.rect[2], r.rect[1] + r.rect[3]};
      l.clip = r.clip;
      l.fade = r.fade;
      l.opacity = std::clamp(std::isnan(r.fill[3]) ? 0.0f : r.fill[3], 0.0f, 1.0f);
      l.blur = std::isnan(r.params[2]) ? 0.0f : std::clamp(r.params[2], 0.0f, 64.0f);
      l.additive = r.params[0] == 1;
      const Layer* parent = open.empty() ? nullptr : &layers[open.back()];
      float parent_margin = 0;
      if (parent) {
        l.has_parent = true;
        l.parent = open.back();
        parent_margin = parent->margin;
        if (!parent->has_region) {
          l.inherited_clip =
              widen(intersect(parent->clip, parent->inherited_clip), std::ceil(3 * parent->blur));
        }
        if (parent->opacity == 0 ||
            (parent->cached && pooled && pooled(parent->cache_key, parent->content_version)))
          l.opacity = 0;
      }
      l.margin = std::ceil(3 * l.blur) + parent_margin;
      if (l.turned || (parent && parent->has_region)) {
        Box region = parent && parent->has_region ? parent->region
                                                  : Box{-parent_margin, -parent_margin,
                                                        w + parent_margin, h + parent_margin};
        region = intersect(region, l.clip);
        if (l.turned && !empty(region)) region = turned_box(region, -l.angle, l.pivot);
        l.region = region;
        l.has_region = true;
      }
      open.push_back(uint32_t(layers.size()));
      layers.push_back(l);
    } else if (kind == kLayerEnd) {
      if (open.empty()) base::fatal("unbalanced layer end");
      Layer& l = layers[open.back()];
      open.pop_back();
      l.last = i;
      const float m = std::ceil(3 * l.blur), M = l.margin;
      Box px;
      if (!l.has_region) {
        const Box clips = intersect(l.clip, l.inherited_clip);
        px = intersect(intersect(widen(l.bounds, m), widen(clips, m)), {-M, -M, w + M, h + M});
      } else {
        px = widen(intersect(l.bounds, l.region), m);
      }
      px = {std::floor(px[0]), std::floor(px[1]), std::ceil(px[2]), std::ceil(px[3])};
      l.pixels = px;
      if (!l.cached) {
        l.bounds = px;
      } else {
        l.bounds = {std::floor(l.bounds[0]), std::floor(l.bounds[1]), std::ceil(l.bounds[2]),
                    std::ceil(l.bounds[3])};
        if (empty(px)) l.opacity = 0;
      }
      Box footprint = l.bounds;
      if (l.turned && !empty(footprint)) footprint = turned_box(footprint, l.angle, l.pivot);
      if (l.has_parent && !layers[l.parent].cached && !empty(footprint))
        grow(layers[l.parent].bounds, footprint);
    } else if (!open.empty()) {
      Layer& l = layers[open.back()];
      if (l.cached) continue;
      const Box b = member_box(r);
      if (!empty(b)) grow(l.bounds, b);
    }
  }
  if (!open.empty()) base::fatal("unclosed layer scope");
  return layers;
}

uint32_t round_up(float side) {
  // NaN counts as 0; huge and infinite sides saturate at the largest multiple of the step,
  // beyond every texture limit, instead of wrapping to a small target.
  const uint64_t s = side > 0 ? base::saturating_cast<uint32_t>(std::ceil(side)) : 0;
  const uint64_t steps = std::max<uint64_t>(1, (s + kTargetStep - 1) / kTargetStep);
  return static_cast<uint32_t>(
      std::min<uint64_t>(steps, std::numeric_limits<uint32_t>::max() / kTargetStep) * kTargetStep);
}

uint64_t target_bytes(uint32_t width, uint32_t height, bool blur) {
  const uint64_t one = uint64_t{width} * height * 8;
  return blur ? 2 * one : one;
}

float pass_sigma(float radius, float scale) {
  return std::sqrt(radius * radius - (scale * scale - 1) / 4) / scale;
}

std::vector<Tap> gaussian_taps(float radius, float scale) {
  const float sigma = pass_sigma(radius, scale);
  const int n = static_cast<int>(std::ceil(3 * sigma));
  if (n <= 0) return {{0, 1}};
  auto w = [&](int i) {
    if (i > n) return 0.0f;
    const float x = float(i) / sigma;
    return std::exp(-0.5f * x * x);
  };
  float total = 1;
  for (int i = 1; i <= n; ++i)
    total += 2 * w(i);
  std::vector<Tap> taps{{0, 1 / total}};
  for (int a = 1; a <= n && taps.size() < kMaxTaps; a += 2) {
    const float c = w(a) + w(a + 1);
    if (c > 0) taps.push_back({float(a) + w(a + 1) / c, c / total});
  }
  return taps;
}

std::vector<uint32_t> BlurPlan::codes() const {
  if (is_reduced()) return {2, 0, 1, 3};
  return {0, 1};
}

BlurPlan blur_plan(float blur, float width, float height) {
  BlurPlan p;
  p.radius = std::clamp(blur, 0.001f, 64.0f);
  p.factor = std::clamp(p.radius / 3, 1.0f, 8.0f);
  p.full = {width, height};
  p.reduced = {std::ceil(width / p.factor), std::ceil(height / p.factor)};
  return p;
}

std::array<std::byte, kTapsBytes> taps_uniform(const BlurPlan& plan, uint32_t pass) {
  const auto codes = plan.codes();
  const uint32_t code = codes.at(pass);
  const bool reduced = plan.is_reduced();
  const float sx = plan.full[0] / plan.reduced[0], sy = plan.full[1] / plan.reduced[1];
  // The first two passes of a reduced blur work horizontally, the last two vertically.
  const float scale = !reduced ? 1.0f : (pass < 2 ? sx : sy);
  const auto taps = gaussian_taps(plan.radius, scale);
  const auto& used = !reduced || pass == 0 ? plan.full : plan.reduced;
  std::array<float, kTapsBytes / 4> f{};
  f[0] = used[0];
  f[1] = used[1];
  f[2] = float(code);
  f[3] = float(taps.size());
  if (code == 2) {
    f[4] = sx;
    f[5] = sy;
  } else if (code == 3) {
    f[4] = 1 / sx;
    f[5] = 1 / sy;
  } else {
    f[4] = f[5] = 1;
  }
  for (size_t i = 0; i < taps.size(); ++i) {
    f[8 + 4 * i] = taps[i].offset;
    f[8 + 4 * i + 1] = taps[i].weight;
  }
  std::array<std::byte, kTapsBytes> out;
  std::memcpy(out.data(), f.data(), kTapsBytes);
  return out;
}

Instance composite_record(const Layer& l) {
  Instance r{};
  r.rect = l.bounds;
  r.fill = {0, 0, 0, l.opacity};
  if (l.turned) r.border = {0, l.angle, l.pivot[0], l.pivot[1]};
  r.params = {l.additive ? 1.0f : 0.0f, 8, 0, 0};
  r.clip = l.clip;
  r.fade = l.fade;
  return r;
}

}  // namespace quon::render::layers
