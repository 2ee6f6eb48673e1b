// Pixel snapping at rest, glides while moving, crispness, and the settle of layers.
#include "quon/runtime/paint/pixel_snap.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <utility>

#include "base/fatal.h"

namespace quon::runtime::paint {

using namespace pixel_snap;

namespace {

constexpr float kMoves = 1.0f / 64;
constexpr uint32_t kEvictAfter = 120;

// Drops the entries not seen for kEvictAfter frames. Entries the build of frame `last` saw were
// seen again by every frame since that kept its list, up to the one before `frame`.
template <class Map>
void age(Map& map, uint32_t last, uint32_t frame) {
  for (auto it = map.begin(); it != map.end();) {
    uint32_t& seen = it->second.seen;
    if (seen == last) seen = frame - 1;
    it = frame - seen >= kEvictAfter ? map.erase(it) : std::next(it);
  }
}

// Edge i belongs to axis i % 2; its origin lane is the same.
float origin_of(Point o, int i) {
  return o[i % 2];
}
float rounded(float v) {
  return std::floor(v + 0.5f);
}

Edges sub(const Edges& a, const Edges& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]};
}

Edges local_of(const Edges& rect, Point origin) {
  Edges l;
  for (int i = 0; i < 4; ++i)
    l[i] = rect[i] - origin_of(origin, i);
  return l;
}

Edges absolute(const Edges& local, Point origin) {
  Edges a;
  for (int i = 0; i < 4; ++i)
    a[i] = rounded(origin_of(origin, i)) + local[i];
  return a;
}

float smoothstep_of(double elapsed, bool instant) {
  const float z = instant ? 1.0f : float(std::clamp(elapsed / 0.1, 0.0, 1.0));
  return z * z * (3 - 2 * z);
}

// The standard pair: lo to the nearest pixel (halves up), hi likewise but at least one pixel on.
std::array<float, 2> round_pair(float lo, float hi) {
  if (hi - lo < 0.5f) return {lo, hi};
  const float l = rounded(lo);
  return {l, std::max(rounded(hi), l + 1)};
}

bool narrow(float lo, float hi) {
  return hi - lo < 0.5f;
}

// The snapped pair of one axis: the centring rule against the parent when it holds, else the
// standard pair.
std::array<float, 2> snap_pair(const std::optional<NodeSnap>& parent, int axis, float lo,
                               float hi) {
  if (parent) {
    if (auto r = resting(*parent, uint32_t(axis), lo, hi)) return *r;
  }
  return round_pair(lo, hi);
}

}  // namespace

size_t SeededIdHash::operator()(quon::motion::NodeId id) const {
  uint64_t z = id + seed + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return size_t(z ^ (z >> 31));
}

namespace pixel_snap {

std::optional<SnapMotion> motion(const std::array<float, 4>& presented,
                                 const std::optional<std::array<float, 4>>& rest, bool no_glide,
                                 bool keep_height, float scale) {
  if (!rest || no_glide) return std::nullopt;
  const auto [px, py, pw, ph] = presented;
  const auto [rx, ry, rw, rh] = *rest;
  SnapMotion m;
  m.delta = {scale * (px - rx), scale * (py - ry), scale * ((px + pw) - (rx + rw)),
             scale * ((py + ph) - (ry + rh))};
  if (keep_height) m.delta[3] = m.delta[1];
  m.rest = {rx, ry, rx + rw, ry + rh};
  m.weight = 1;
  return m;
}

std::optional<std::array<float, 2>> resting(const NodeSnap& parent, uint32_t axis, float lo,
                                            float hi) {
  if (axis > 1) base::fatal("quon: snapping axis above 1");
  const float r_lo = parent.target_raw[axis], r_hi = parent.target_raw[axis + 2];
  const float s_lo = parent.target_snapped[axis], s_hi = parent.target_snapped[axis + 2];
  if (s_lo - std::trunc(s_lo) != 0 || s_hi - std::trunc(s_hi) != 0) return std::nullopt;
  if (!(std::fabs((lo - r_lo) - (r_hi - hi)) < 0.0625f)) return std::nullopt;
  const float m = std::floor(((s_hi - s_lo) - (hi - lo)) * 0.5f + 0.5f);
  if (!((s_hi - s_lo) - 2 * m >= 1)) return std::nullopt;
  return std::array<float, 2>{s_lo + m, s_hi - m};
}

float crisp(const Edges& a, const Edges& b) {
  float d = 0;
  for (int i = 0; i < 4; ++i)
    d = std::max(d, std::fabs(a[i] - b[i]));
  return std::clamp((1 - d) / 0.9375f, 0.0f, 1.0f);
}

Edges round_local(const Edges& local) {
  Edges out = local;
  for (int axis = 0; axis < 2; ++axis) {
    const auto p = round_pair(local[axis], local[axis + 2]);
    out[axis] = p[0];
    out[axis + 2] = p[1];
  }
  return out;
}

}  // namespace pixel_snap

Glides::Glides() {
  const uint64_t seed = (uint64_t(std::random_device{}()) << 32) | std::random_device{}();
  glides = decltype(glides)(0, SeededIdHash{seed});
  layers = decltype(layers)(0, SeededIdHash{seed});
}

void Glides::begin_frame(Point viewport, double time) {
  const uint32_t last = frame;
  frame += 1 + std::exchange(kept, 0);
  now = time;
  extent = viewport;
  layer_snaps.clear();
  unsettled = false;
  age(glides, last, frame);
  age(layers, last, frame);
}

Snapped Glides::glide(quon::motion::NodeId id, const SnapMotion& m, const Edges& rect, Point origin,
                      const std::optional<NodeSnap>& parent) {
  const Edges local = local_of(rect, origin);
  const Edges rest_local = sub(local, m.delta);
  const Edges parent_target = parent ? parent->target_raw : Edges{};
  const Edges parent_progress = parent ? parent->progress : Edges{};

  Edges start{}, delta0{}, follow{}, end{};
  bool continuing = false;
  Edges stored_rest = rest_local;
  auto found = glides.find(id);
  if (found != glides.end() && found->second.target == m.rest && found->second.weight == m.weight) {
    const Glide& g = found->second;
    continuing = true;
    start = g.start;
    delta0 = g.delta0;
    follow = g.follow;
    end = g.end;
    stored_rest = g.rest_local;
    if (g.parent_target != parent_target) {
      for (int i = 0; i < 4; ++i) {
        if (std::fabs(delta0[i]) <= kMoves)
          start[i] = g.end[i] + g.follow[i] * (g.start[i] - g.end[i]);
      }
    }
  } else if (found != glides.end()) {
    const Glide& g = found->second;
    for (int i = 0; i < 4; ++i) {
      const float p = std::fabs(g.delta0[i]) > kMoves
                          ? std::clamp((local[i] - g.rest_local[i]) / g.delta0[i], -1.0f, 1.0f)
                          : g.follow[i];
      start[i] = g.end[i] + (g.start[i] - g.end[i]) * p;
    }
    delta0 = m.delta;
  } else {
    const Edges r = round_local(local);
    start = sub(r, local);
    delta0 = m.delta;
    if (parent) {
      const Edges& c = parent->current_raw;
      const Edges& d = parent->current_shown;
      for (int axis = 0; axis < 2; ++axis) {
        const float lo = local[axis], hi = local[axis + 2];
        if (narrow(lo, hi)) continue;
        const float v = std::fabs((lo - c[axis]) - (c[axis + 2] - hi));
        if (!(v < 1)) continue;
        const float span = d[axis + 2] - d[axis];
        const float mm = std::floor((span - (hi - lo)) * 0.5f + 0.5f);
        if (!(span - 2 * mm >= 1)) continue;
        start[axis] += (1 - v) * ((d[axis] + mm) - lo - start[axis]);
        start[axis + 2] += (1 - v) * ((d[axis + 2] - mm) - hi - start[axis + 2]);
      }
    }
  }

  Edges snapped_rest = rest_local;
  std::array<bool, 2> snaps{};
  for (int axis = 0; axis < 2; ++axis) {
    const float lo = rest_local[axis], hi = rest_local[axis + 2];
    if (narrow(lo, hi)) {
      if (!continuing) end[axis] = start[axis], end[axis + 2] = start[axis + 2];
      continue;
    }
    snaps[axis] = true;
    const auto p = snap_pair(parent, axis, lo, hi);
    snapped_rest[axis] = p[0];
    snapped_rest[axis + 2] = p[1];
    end[axis] = p[0] - lo;
    end[axis + 2] = p[1] - hi;
  }

  Edges progress{}, shown{};
  for (int i = 0; i < 4; ++i) {
    progress[i] = std::fabs(delta0[i]) > kMoves ? std::clamp(m.delta[i] / delta0[i], -1.0f, 1.0f)
                                                : parent_progress[i];
    if (!snaps[i % 2]) {
      shown[i] = rect[i];
      continue;
    }
    const float offset = end[i] + (start[i] - end[i]) * progress[i];
    const float at = offset == end[i] ? snapped_rest[i] : rest_local[i] + offset;
    shown[i] = rounded(origin_of(origin, i)) + at + m.delta[i];
  }

  ++writes;
  glides[id] = Glide{m.rest,          stored_rest,   start,    end,  delta0,
                     parent_progress, parent_target, m.weight, frame};

  NodeSnap snap;
  snap.target_raw = rest_local;
  snap.target_snapped = snapped_rest;
  snap.current_raw = local;
  for (int i = 0; i < 4; ++i)
    snap.current_shown[i] = shown[i] - rounded(origin_of(origin, i));
  snap.progress = progress;
  return {shown, snap};
}

Snapped Glides::snap_at_rest(quon::motion::NodeId id, const Edges& rect, Point origin,
                             const std::optional<NodeSnap>& parent) {
  const Edges local = local_of(rect, origin);
  if (parent && std::any_of(parent->progress.begin(), parent->progress.end(),
                            [](float p) { return p != 0; })) {
    const bool centred = resting(*parent, 0, local[0], local[2]).has_value() ||
                         resting(*parent, 1, local[1], local[3]).has_value();
    if (centred) return glide(id, SnapMotion{{}, rect, 1}, rect, origin, parent);
  }
  glides.erase(id);

  Edges snapped = local;
  for (int axis = 0; axis < 2; ++axis) {
    const float lo = local[axis], hi = local[axis + 2];
    if (narrow(lo, hi)) continue;
    const auto p = snap_pair(parent, axis, lo, hi);
    snapped[axis] = p[0];
    snapped[axis + 2] = p[1];
  }
  NodeSnap snap{local, snapped, local, snapped, {}};
  return {absolute(snapped, origin), snap};
}

Snapped Glides::snapped(quon::motion::NodeId id, const std::optional<SnapMotion>& m,
                        const Edges& presented, const Edges& reference, Point origin,
                        uint32_t layer, const std::optional<NodeSnap>& parent, float t) {
  if (layer != 0) return in_layer(id, m, presented, reference, origin, layer, t);
  const float c = crisp(presented, reference);
  if (c <= 0) return {presented, std::nullopt};
  const std::optional<NodeSnap> used = c >= 1 ? parent : std::nullopt;
  const Snapped s =
      m ? glide(id, *m, reference, origin, used) : snap_at_rest(id, reference, origin, used);
  Snapped out;
  for (int i = 0; i < 4; ++i)
    out.rect[i] = presented[i] + c * (s.rect[i] - presented[i]);
  if (c >= 1) out.snap = s.snap;
  return out;
}

uint32_t Glides::layer(quon::motion::NodeId id, const Edges& rect, const Edges& reference,
                       Point origin, bool instant) {
  const Edges local = local_of(rect, origin);
  ++writes;
  auto [it, fresh] = layers.try_emplace(id);
  Layer& l = it->second;
  if (fresh) {
    l.last = local;
    l.moved_at = now;
    l.settle_start = -std::numeric_limits<double>::infinity();
    l.a = l.b = Ghost{local, 0};
    l.seen = frame;
    l.moving = false;
  }

  float movement = 0;
  for (int axis = 0; axis < 2; ++axis) {
    const float old_span = l.last[axis + 2] - l.last[axis];
    const float new_span = local[axis + 2] - local[axis];
    const float s = std::fabs(old_span) > 0.001f ? new_span / old_span : 1.0f;
    const float tr = local[axis] - l.last[axis] * s;
    movement = std::max({movement, std::fabs(tr), std::fabs(tr + (s - 1) * extent[axis])});
  }

  float settle = 0;
  if (movement > 0.00390625f) {
    if (!l.moving) {
      const float e = smoothstep_of(now - l.settle_start, instant);
      std::array<Ghost, 3> c{Ghost{l.last, e}, Ghost{l.a.rect, l.a.weight * (1 - e)},
                             Ghost{l.b.rect, l.b.weight * (1 - e)}};
      std::stable_sort(c.begin(), c.end(), [](const Ghost& x, const Ghost& y) {
        return std::strong_order(x.weight, y.weight) > 0;
      });
      l.a = c[0];
      l.b = c[1];
      l.moving = true;
    }
    l.last = local;
    l.moved_at = now;
  } else {
    if (l.moving) {
      l.moving = false;
      l.settle_start = l.moved_at;
    }
    settle = smoothstep_of(now - l.settle_start, instant);
    if (settle == 1) l.a = l.b = Ghost{local, 0};
  }
  l.seen = frame;

  const auto map_of = [&](const Ghost& g) {
    GhostMap m;
    if (!(g.weight > 0)) return m;
    const float wx = local[2] - local[0], wy = local[3] - local[1];
    m.sx = std::fabs(wx) > 0.001f ? (g.rect[2] - g.rect[0]) / wx : 1.0f;
    m.tx = g.rect[0] - local[0] * m.sx;
    m.sy = std::fabs(wy) > 0.001f ? (g.rect[3] - g.rect[1]) / wy : 1.0f;
    m.ty = g.rect[1] - local[1] * m.sy;
    m.weight = g.weight * (1 - settle);
    return m;
  };
  layer_snaps.push_back({map_of(l.a), map_of(l.b), origin, settle, crisp(rect, reference)});
  return uint32_t(layer_snaps.size());
}

Snapped Glides::in_layer(quon::motion::NodeId id, const std::optional<SnapMotion>& m,
                         const Edges& presented, const Edges& reference, Point origin,
                         uint32_t layer, float t) {
  if (layer > layer_snaps.size()) base::fatal("quon: snap layer outside this frame's layers");
  const LayerSnap l = layer_snaps[layer - 1];
  const Point n = l.origin;
  const float y = l.settle;

  Edges cur = presented;
  if (l.crisp > 0 && y < 1) {
    Edges s;
    if (!m) {
      s = snap_at_rest(id, reference, origin, std::nullopt).rect;
    } else if (y == 0) {
      s = glide(id, *m, reference, origin, std::nullopt).rect;
    } else {
      const Edges rest = round_local(local_of(sub(reference, m->delta), origin));
      s = absolute(rest, origin);
      for (int i = 0; i < 4; ++i)
        s[i] += m->delta[i];
    }
    for (int i = 0; i < 4; ++i)
      cur[i] = presented[i] + (1 - y) * l.crisp * (s[i] - presented[i]);
  }

  const Point o2{n[0] + t * (origin[0] - n[0]), n[1] + t * (origin[1] - n[1])};
  float tracked = 0;
  if (l.crisp < 1) {
    for (const GhostMap* g : {&l.a, &l.b}) {
      if (!(g->weight > 0)) continue;
      Edges ghost;
      ghost[0] = n[0] + g->tx + (presented[0] - n[0]) * g->sx;
      ghost[2] = n[0] + g->tx + (presented[2] - n[0]) * g->sx;
      ghost[1] = n[1] + g->ty + (presented[1] - n[1]) * g->sy;
      ghost[3] = n[1] + g->ty + (presented[3] - n[1]) * g->sy;
      float d = 0;
      for (int i = 0; i < 4; ++i)
        d = std::max(d, std::fabs(presented[i] - ghost[i]));
      const float q = std::clamp(1 - d, 0.0f, 1.0f);
      const float f = (1 - l.crisp) * g->weight * q;
      const Edges snapped = absolute(round_local(local_of(ghost, o2)), o2);
      for (int i = 0; i < 4; ++i) {
        const float step = f * (snapped[i] - ghost[i]);
        cur[i] += step;
        tracked = std::max(tracked, std::fabs(step));
      }
    }
  }

  Edges s2;
  if (y > 0) {
    if (m) {
      SnapMotion scaled = *m;
      for (float& d : scaled.delta)
        d *= t;
      scaled.weight = t;
      s2 = glide(id, scaled, presented, o2, std::nullopt).rect;
    } else {
      s2 = snap_at_rest(id, presented, o2, std::nullopt).rect;
    }
  } else {
    s2 = absolute(round_local(local_of(presented, o2)), o2);
  }
  if (y == 1) return {s2, std::nullopt};

  Edges out;
  float remaining = 0;
  for (int i = 0; i < 4; ++i) {
    out[i] = cur[i] + y * (s2[i] - presented[i]);
    remaining = std::max(remaining, std::fabs(s2[i] - presented[i]));
  }
  if (std::max(tracked, (1 - y) * remaining) > 0.0078125f) unsettled = true;
  return {out, std::nullopt};
}

}  // namespace quon::runtime::paint
