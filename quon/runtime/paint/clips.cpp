// Clip radii, safe bands and clip layers.
#include "quon/runtime/paint/clips.h"

#include <algorithm>
#include <cmath>

#include "quon/runtime/paint/pack.h"

namespace quon::runtime::paint::clips {

namespace {

std::array<float, 4> lanes(const Box& b) {
  return {b.x0, b.y0, b.x1, b.y1};
}
std::array<float, 4> xywh(const Box& b) {
  return {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
}

void unclip(turn::ClipState& s) {
  s.clip = kUnboundedBox;
  s.fade_widths = {};
  s.fade_edges = kUnboundedBox;
}

// A layer whose composite carries the clip, its fades and optionally rounded corners.
void open_clip_layer(std::vector<Instance>& list, std::vector<LayerScope>& scopes, uint64_t owner,
                     uint32_t surfaces, const Box& painted, const turn::ClipState& s,
                     const Box& clip, const std::array<float, 4>* radii) {
  Instance in = Instance::begin_layer(xywh(painted), lanes(clip), {});
  in.fade = pack_fade(s.fade_widths, s.fade_edges, clip);
  if (radii) in.fade[3] = pack_clip_radii(clip, *radii);
  scopes.push_back({owner, uint32_t(list.size()), surfaces});
  list.push_back(in);
}

bool contains(const Box& outer, const Box& inner) {
  return !(outer.x0 > inner.x0 || outer.y0 > inner.y0 || outer.x1 < inner.x1 ||
           outer.y1 < inner.y1);
}

}  // namespace

float corner_reach(float r) {
  return r >= 0 ? r : std::fabs(r) * kContinuousReach;
}

bool corners_miss(const Box& x, const Box& rect, const std::array<float, 4>& radii) {
  if (!(x.x0 < x.x1) || !(x.y0 < x.y1)) return true;
  const float tl = corner_reach(radii[0]), tr = corner_reach(radii[1]);
  const float br = corner_reach(radii[2]), bl = corner_reach(radii[3]);
  const bool across = x.x0 >= rect.x0 + std::max(tl, bl) && x.x1 <= rect.x1 - std::max(tr, br);
  const bool down = x.y0 >= rect.y0 + std::max(tl, tr) && x.y1 <= rect.y1 - std::max(bl, br);
  return across || down;
}

bool clips_children(const Node& n) {
  return n.visual && ((n.visual->clip && n.visual->clip->tag != Clip::kNone) ||
                      n.visual->clip_radii.has_value());
}

std::optional<RoundedClip> own_rounded_clip(const ClipRadii& c, const Box& painted, float zoom,
                                            float scale) {
  if (!c.per_corner && !c.clips_content) return std::nullopt;
  std::array<float, 4> r = c.presented;
  if (c.per_corner) {
    r = *c.per_corner;
  } else if (c.presented == std::array<float, 4>{}) {
    r.fill(c.uniform);
  }
  const float half =
      std::max(std::min(painted.x1 - painted.x0, painted.y1 - painted.y0) * 0.5f, 0.0f);
  RoundedClip out{painted, {}};
  for (int i = 0; i < 4; ++i) {
    const float positive = std::max(r[i], 0.0f);  // NaN becomes 0
    const float v = std::min(positive * zoom * scale, half);
    out.radii[i] = c.continuous && r[i] > 0 ? -v : v;
  }
  return out;
}

void merge_fades(std::array<float, 4>& widths, Box& origins, const std::array<float, 4>& new_widths,
                 const Box& new_origins) {
  float* o[4] = {&origins.x0, &origins.y0, &origins.x1, &origins.y1};
  const float no[4] = {new_origins.x0, new_origins.y0, new_origins.x1, new_origins.y1};
  for (int i = 0; i < 4; ++i) {
    const float w = new_widths[i];
    if (w == 0 || std::isnan(w)) continue;
    const float old = std::fabs(widths[i]);
    // Inward is +x and +y for left and top, -x and -y for right and bottom.
    const float inward = i < 2 ? no[i] - *o[i] : *o[i] - no[i];
    if (std::fabs(w) >= old || inward >= old) {
      widths[i] = w;
      *o[i] = no[i];
    }
  }
}

Settled settle(std::vector<Instance>& list, std::vector<LayerScope>& scopes, uint64_t owner,
               uint32_t surfaces, turn::ClipState& state, const Box& painted,
               const std::optional<RoundedClip>& own, bool opens_cache_layer,
               bool in_replayed_cache_layer) {
  Settled out;
  const RoundedClip inherited{state.rounded_rect, state.rounded_radii};
  if (state.rounded_pending) {
    const Box x = cut(state.clip, inherited.rect);
    if (corners_miss(x, inherited.rect, inherited.radii)) {
      state.rounded_pending = false;
      state.clip = x;
    } else {
      out.inherited_kept = true;
    }
  }
  if (own && !opens_cache_layer) {
    const Box x = cut(state.clip, painted);
    if (corners_miss(x, painted, own->radii)) {
      state.clip = x;
    } else {
      out.own_kept = true;
    }
  } else if (own) {
    out.own_kept = true;
  }

  const RoundedClip* q = out.inherited_kept ? &inherited : out.own_kept ? &*own : nullptr;
  if (q && !contains(state.clip, q->rect)) {
    open_clip_layer(list, scopes, owner, surfaces, painted, state, state.clip, nullptr);
    unclip(state);
    ++out.layers;
  }
  if (out.own_kept && !in_replayed_cache_layer && out.inherited_kept && !(inherited == *own)) {
    open_clip_layer(list, scopes, owner, surfaces, painted, state, inherited.rect,
                    &inherited.radii);
    unclip(state);
    state.rounded_pending = false;
    out.inherited_kept = false;
    ++out.layers;
  }

  if (out.own_kept) {
    state.rounded_pending = true;
    state.rounded_rect = painted;
    state.rounded_radii = own->radii;
    state.clip = cut(state.clip, painted);
  } else if (out.inherited_kept) {
    state.clip = cut(state.clip, inherited.rect);
  }
  return out;
}

}  // namespace quon::runtime::paint::clips
