// Cache layers: planning, the cache-root gate and extent, opening, keying, and sealing.
#include "quon/runtime/paint/cache_layers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "base/fatal.h"
#include "base/saturating.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/motion/flight.h"
#include "quon/runtime/paint/animated.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/reuse.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::paint {

namespace cache_layer {

namespace {

constexpr uint64_t kFxSeed = 0x517cc1b727220a95ULL;
constexpr float kScaleEpsilon = 1e-4f;
constexpr double kScaleSettle = 0.1;

// x' = m0 x + m1 y + tx, y' = m2 x + m3 y + ty.
struct Affine {
  std::array<float, 4> m{1, 0, 0, 1};
  std::array<float, 2> t{};
  static Affine rotation(float angle, float px, float py) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {{c, -s, s, c}, {px - c * px + s * py, py - s * px - c * py}};
  }
  std::array<float, 2> map(float x, float y) const {
    return {m[0] * x + m[1] * y + t[0], m[2] * x + m[3] * y + t[1]};
  }
  // This after b: apply b first.
  Affine after(const Affine& b) const {
    Affine r;
    r.m = {m[0] * b.m[0] + m[1] * b.m[2], m[0] * b.m[1] + m[1] * b.m[3],
           m[2] * b.m[0] + m[3] * b.m[2], m[2] * b.m[1] + m[3] * b.m[3]};
    r.t = {m[0] * b.t[0] + m[1] * b.t[1] + t[0], m[2] * b.t[0] + m[3] * b.t[1] + t[1]};
    return r;
  }
  Box bbox(const Box& r) const {
    const std::array<std::array<float, 2>, 4> p{map(r.x0, r.y0), map(r.x1, r.y0), map(r.x1, r.y1),
                                                map(r.x0, r.y1)};
    Box out{p[0][0], p[0][1], p[0][0], p[0][1]};
    for (const auto& q : p) {
      out = {std::min(out.x0, q[0]), std::min(out.y0, q[1]), std::max(out.x1, q[0]),
             std::max(out.y1, q[1])};
    }
    return out;
  }
};

float blur_margin(float blur) {
  return std::ceil(std::clamp(blur, 0.0f, 64.0f) * 3);
}

Box clipped(Box b, const Instance& r) {
  return {std::max(b.x0, r.clip[0]), std::max(b.y0, r.clip[1]), std::min(b.x1, r.clip[2]),
          std::min(b.y1, r.clip[3])};
}

float growth(const Instance& r) {
  switch (r.kind()) {
    case kShadow:
      return 3 * r.params[2] + 1;
    case kGlyph:
      return 0;
    case kEffectSlot:
      return r.params[2] + 1;
    case kRoundedRect:
    case kGradient:
    case kDashedBorder:
    case kGradientStop:
      return 2 * r.params[2] + 1;
    default:
      return 1;
  }
}

void erase_entries(Core& rt, NodeId id) {
  paint::own(rt).node_caches.erase(id);
  paint::own(rt).retained_layers.erase(id);
}

// Whether the node changes on its own this frame.
bool changes_on_its_own(const Core& rt, uint32_t i) {
  const Node& n = rt.nodes[i];
  if (rt.scene.store().is_node_animating(n.id)) return true;
  if (n.sticky.mode != scroll::sticky::Mode::None) return true;
  if (n.anchored()) return true;
  if (!rt.host_state.reduced_motion) {
    if (const auto it = rt.settle_state.loops.find(n.id);
        it != rt.settle_state.loops.end() && it->second.active(rt.scene.store().node_time(n.id))) {
      return true;
    }
  }
  if (rt.scroll_stage.reveals.contains(n.id)) return true;
  if (rt.in_exiting_subtree(i)) return true;
  for (const auto& f : rt.settle_state.text_flights) {
    if (f.departs_from(n.key_path, n.flight) || f.lands_on(n.key_path, n.flight)) return true;
  }
  if (n.visual && (n.visual->effect || n.visual->pixels || n.visual->native_surface)) return true;
  // Secret text is painted afresh every frame and never kept in a layer.
  if (n.text && n.text->concealed) return true;
  if (n.input && (n.input->edit.focused || n.input->edit.secure)) return true;
  // Text drawn from a run layout follows the run.
  if (n.text && n.text->run_offset) return true;
  return false;
}

}  // namespace

void Fx::word(uint64_t w) {
  h = (std::rotl(h, 5) ^ w) * kFxSeed;
}
void Fx::f32(float f) {
  word(std::bit_cast<uint32_t>(f));
}
// Saturated: an infinite or NaN position must not reach an undefined conversion.
void Fx::rounded(float v) {
  word(uint64_t(base::saturating_cast<int64_t>(std::round(double(v)))));
}

void plan(Core& rt) {
  const size_t n = rt.nodes.size();
  paint::own(rt).wants_cache_layers =
      !kept_nodes(
           rt, paint::own(rt).cache_roots, [](const Node& x) { return x.cache_root != 0; },
           rt.paint_state.always_build)
           .empty();
  if (!rt.paint_state.wants_cache_layers) {
    paint::own(rt).in_cache_subtree.clear();
    paint::own(rt).subtree_dynamic.clear();
    paint::own(rt).node_caches.clear();
    paint::own(rt).retained_layers.clear();
    return;
  }
  std::erase_if(paint::own(rt).node_caches,
                [&](const auto& kv) { return !rt.scene.contains(kv.first); });
  std::erase_if(paint::own(rt).retained_layers,
                [&](const auto& kv) { return !rt.scene.contains(kv.first); });
  paint::own(rt).in_cache_subtree.assign(n, false);
  paint::own(rt).subtree_dynamic.assign(n, false);
  for (size_t i = 0; i < n; ++i) {
    const Node& x = rt.nodes[i];
    paint::own(rt).in_cache_subtree[i] =
        x.cache_root || (x.parent && rt.paint_state.in_cache_subtree[*x.parent]);
  }
  for (size_t k = n; k-- > 0;) {
    if (!rt.paint_state.in_cache_subtree[k]) continue;
    const uint32_t i = uint32_t(k);
    if (!rt.paint_state.subtree_dynamic[i] && changes_on_its_own(rt, i))
      paint::own(rt).subtree_dynamic[i] = true;
    if (const auto p = rt.nodes[i].parent) {
      if (rt.paint_state.subtree_dynamic[i] || rt.nodes[i].raised)
        paint::own(rt).subtree_dynamic[*p] = true;
    }
  }
}

float shadow_reach(const quon::motion::Scene& scene, NodeId id, std::span<const Shadow> shadows,
                   float scale) {
  float reach = 0;
  for (size_t i = 0; i < shadows.size(); ++i) {
    const Shadow s = animated::shadow(scene, id, shadows[i], i);
    reach = std::max(reach, (std::fabs(s.x) + std::fabs(s.y) + std::max(s.spread, 0.0f) +
                             3 * std::max(s.blur, 0.0f)) *
                                scale);
  }
  return reach;
}

Measured measure(const KeyHead& head, std::span<const Instance> records) {
  Fx fx;
  fx.word(head.id);
  fx.f32(head.blur);
  fx.word(uint64_t(head.srgb) + 2 * uint64_t(head.request_flag));
  fx.f32(head.recorded_scale);
  fx.f32(head.size[0]);
  fx.f32(head.size[1]);
  if (head.element_key) {
    fx.word(1);
    fx.word(*head.element_key);
  } else {
    fx.word(0);
  }

  const auto [ox, oy] = head.origin;
  Box bounds{ox, oy, ox + head.size[0], oy + head.size[1]};
  std::vector<std::optional<Affine>> turns;
  for (const Instance& r : records) {
    const uint8_t k = r.kind();
    const std::optional<Affine> top = turns.empty() ? std::nullopt : turns.back();
    Box box;
    bool has_box = true;
    if (k == kLayerEnd) {
      if (!turns.empty()) turns.pop_back();
      has_box = false;
    } else if (k == kLayerBegin) {
      std::optional<Affine> own = top;
      const float angle = r.border[1];
      if (angle != 0) {
        const Affine rot = Affine::rotation(angle, r.border[2], r.border[3]);
        own = top ? top->after(rot) : rot;
      }
      turns.push_back(own);
      const float m = blur_margin(r.params[2]);
      box = {r.rect[0] - m, r.rect[1] - m, r.rect[0] + r.rect[2] + m, r.rect[1] + r.rect[3] + m};
      if (angle != 0) box = Affine::rotation(angle, r.border[2], r.border[3]).bbox(box);
      box = clipped(box, r);
    } else {
      const float q = growth(r);
      float x = r.rect[0], y = r.rect[1], w = r.rect[2], h = r.rect[3];
      if (k == kGlyph && r.params[0] != 0) {
        const float c = std::fabs(std::cos(r.params[0])), s = std::fabs(std::sin(r.params[0]));
        const float w2 = w * c + h * s, h2 = w * s + h * c;
        x += (w - w2) / 2;
        y += (h - h2) / 2;
        w = w2;
        h = h2;
      }
      box = clipped({x - q, y - q, x + w + q, y + h + q}, r);
    }
    if (has_box && box.x1 > box.x0 && box.y1 > box.y0) {
      if (top) box = top->bbox(box);
      bounds = {std::min(bounds.x0, box.x0), std::min(bounds.y0, box.y0),
                std::max(bounds.x1, box.x1), std::max(bounds.y1, box.y1)};
    }

    fx.rounded((r.rect[0] - ox) * 64);
    fx.rounded((r.rect[1] - oy) * 64);
    fx.rounded(r.rect[2] * 64);
    fx.rounded(r.rect[3] * 64);
    for (const auto* lanes : {&r.radii, &r.fill, &r.border, &r.params, &r.uv}) {
      for (float f : *lanes)
        fx.f32(f);
    }
    for (int c = 0; c < 4; ++c) {
      const float v = r.clip[c];
      if (std::fabs(v) < kUnbounded) {
        fx.rounded((v - (c % 2 == 0 ? ox : oy)) * 64);
      } else {
        fx.f32(v);
      }
    }
    for (uint32_t w : r.fade)
      fx.word(w);
  }
  return {fx.h, bounds};
}

Box final_bounds(const Box& b, float blur) {
  const float m = blur_margin(blur);
  return {std::floor(b.x0 - m), std::floor(b.y0 - m), std::ceil(b.x1 + m), std::ceil(b.y1 + m)};
}

bool fits(const Box& e) {
  return std::ceil(e.x1 - e.x0) <= kMaxCacheLayer && std::ceil(e.y1 - e.y0) <= kMaxCacheLayer;
}

void seal(std::vector<Instance>& list, std::vector<uint32_t>& spring_ids, bool gpu_springs,
          uint32_t first, const std::array<float, 4>& rect, NodeId id, uint64_t key) {
  if (first >= list.size()) base::fatal("quon: a cache layer's opening record is gone");
  Instance& in = list[first];
  in.rect = rect;
  for (int i = 0; i < 4; ++i) {
    in.radii[i] = float((id >> (16 * i)) & 0xFFFF);
    in.uv[i] = float((key >> (16 * i)) & 0xFFFF);
  }
  in.params[3] = 1;
  list.push_back(Instance::end_layer_record());
  if (gpu_springs) {
    const uint32_t fill = first < spring_ids.size() ? spring_ids[first] : 0;
    spring_ids.resize(list.size(), fill);
  }
}

void note_image(Core& rt, uint64_t identity) {
  if (!rt.paint_state.open_cache_layer) return;
  Fx fx{rt.paint_state.open_cache_layer->images};
  fx.word(identity);
  paint::own(rt).open_cache_layer->images = std::max<uint64_t>(fx.h, 1);
}

void close(Core& rt, const CacheLayer& L, uint32_t surfaces_at_open) {
  auto& list = paint::own(rt).paint;
  const uint32_t first = L.first;
  if (first >= list.size()) base::fatal("quon: a cache layer's opening record is gone");
  if (list.size() == first + 1 && rt.paint_state.surface_draws.size() == surfaces_at_open) {
    list.resize(first);
    if (rt.paint_state.gpu_springs && rt.paint_state.spring_ids.size() > first)
      paint::own(rt).spring_ids.resize(first);
    erase_entries(rt, L.id);
    return;
  }
  const Instance& opening = list[first];
  KeyHead head;
  head.id = L.id;
  head.blur = opening.params[2];
  head.srgb = rt.paint_state.srgb_blending;
  head.request_flag = rt.host_state.glyph_switch;
  head.recorded_scale = L.recorded_scale;
  head.origin = L.origin;
  head.size = L.size;
  const Node& root = rt.nodes[L.node];
  if (root.visual) head.element_key = root.visual->cache_key;
  const Measured m =
      measure(head, std::span<const Instance>(list).subspan(first + 1, list.size() - first - 1));
  const Box b = final_bounds(m.bounds, opening.params[2]);
  const float W = std::max(b.x1 - b.x0, 0.0f), H = std::max(b.y1 - b.y0, 0.0f);
  if (W > kMaxCacheLayer || H > kMaxCacheLayer) {
    erase_entries(rt, L.id);
    end_layer(list, paint::own(rt).surface_draws, paint::own(rt).spring_ids, first,
              surfaces_at_open);
    return;
  }
  uint64_t hash = m.hash;
  if (L.images) {
    Fx fx{hash};
    fx.word(L.images);
    hash = fx.h;
  }
  const uint64_t key = std::max<uint64_t>(hash, 1);
  NodeCache& e = paint::own(rt).node_caches[L.id];
  e.key = key;
  e.scale_changed_at = L.scale_changed_at;
  e.bounds = {b.x0 - L.origin[0], b.y0 - L.origin[1], b.x1 - L.origin[0], b.y1 - L.origin[1]};
  e.glyph_delta = rt.paint_state.painted_glyphs - L.glyphs_at_open;
  e.generation = rt.generation;
  e.state_hash = L.state_hash;
  e.recorded_scale = L.recorded_scale;
  e.last_scale = L.last_scale;
  e.pixel_scale = L.pixel_scale;
  e.dirty = false;
  seal(list, paint::own(rt).spring_ids, paint::own(rt).gpu_springs, first, {b.x0, b.y0, W, H}, L.id,
       key);
}

}  // namespace cache_layer

void PaintBuild::plan_cache_layers() {
  cache_layer::plan(rt);
}

void PaintBuild::cache_root(Visit& v) {
  const Node& n = rt.nodes[v.node];
  if (!n.cache_root || !rt.paint_state.wants_cache_layers) return;
  const float S = rt.scale * v.total_scale;
  const auto entry = paint::own(rt).node_caches.find(n.id);
  NodeCache* E = entry == paint::own(rt).node_caches.end() ? nullptr : &entry->second;
  const bool dynamic = rt.paint_state.subtree_dynamic[v.node];
  if (dynamic && E) E->dirty = true;

  bool settling = false;
  if (E && E->generation != rt.generation && std::fabs(S - E->recorded_scale) > 1e-4f) {
    if (std::fabs(S - E->last_scale) > 1e-4f) {
      E->last_scale = S;
      E->scale_changed_at = rt.now;
    }
    if (rt.now - E->scale_changed_at < 0.1) {
      E->dirty = true;
      paint::own(rt).another_frame = true;
      settling = true;
    }
  }

  const quon::motion::Presented* pr = v.pr;
  const float rotation = pr ? pr->rotation : 0;
  const std::array<float, 2> origin{v.painted.x0, v.painted.y0};
  const std::array<float, 2> size{std::max(v.painted.x1 - v.painted.x0, 0.0f),
                                  std::max(v.painted.y1 - v.painted.y0, 0.0f)};
  if (cache_begin || rt.paint_state.open_cache_layer || v.travelling || dynamic || settling ||
      !v.opacity.visible() || (std::isfinite(rotation) && std::fabs(rotation) > 1e-6f) ||
      size[0] <= 0 || size[1] <= 0) {
    return;
  }

  Box extent;
  if (E) {
    const float r = S / std::max(E->recorded_scale, 1e-4f);
    extent = {origin[0] + E->bounds[0] * r, origin[1] + E->bounds[1] * r,
              origin[0] + E->bounds[2] * r, origin[1] + E->bounds[3] * r};
  } else {
    const float reach =
        n.visual ? cache_layer::shadow_reach(rt.scene, n.id, n.visual->shadows, S) : 0.0f;
    extent = {v.painted.x0 - reach, v.painted.y0 - reach, v.painted.x1 + reach,
              v.painted.y1 + reach};
  }
  const Box& c = v.clip.clip;
  const float M = v.extent + 2;
  const float vw = rt.viewport[0] * rt.scale, vh = rt.viewport[1] * rt.scale;
  if (!(extent.x1 >= std::max(c.x0, 0.0f) - M && extent.x0 <= std::min(c.x1, vw) + M &&
        extent.y1 >= std::max(c.y0, 0.0f) - M && extent.y0 <= std::min(c.y1, vh) + M)) {
    return;
  }
  if (!cache_layer::fits(extent)) return;

  CacheLayer L;
  L.node = v.node;
  L.id = n.id;
  L.first = uint32_t(rt.paint_state.paint.size());
  L.origin = origin;
  L.size = size;
  L.glyphs_at_open = rt.paint_state.painted_glyphs;
  L.stored_glyph_delta = E ? E->glyph_delta : 0;
  L.scale = L.recorded_scale = S;
  L.pixel_scale = rt.scale;
  if (E && std::fabs(E->pixel_scale - rt.scale) <= 1e-4f) {
    if (std::fabs(S - E->last_scale) > 1e-4f) {
      L.last_scale = S;
      L.scale_changed_at = rt.now;
    } else {
      L.last_scale = E->last_scale;
      L.scale_changed_at = E->scale_changed_at;
    }
  } else {
    L.last_scale = S;
  }
  open_scope(v.node, Instance::begin_layer({origin[0], origin[1], size[0], size[1]},
                                           {c.x0, c.y0, c.x1, c.y1}, LayerSpec{}));
  cache_begin = L.first;
  paint::own(rt).open_cache_layer = L;
  v.inh.in_cache_layer = true;
}

void PaintBuild::finish_cache_layer(const LayerScope& s) {
  if (!rt.paint_state.open_cache_layer) return;
  const CacheLayer L = *rt.paint_state.open_cache_layer;
  paint::own(rt).open_cache_layer.reset();
  cache_layer::close(rt, L, s.surfaces);
}

}  // namespace quon::runtime::paint
