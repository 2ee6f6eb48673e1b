// Anchor placement, resolution, fit, zoom chain and paint-time placement.
#include "quon/runtime/anchor.h"

#include <cmath>
#include <vector>

#include "quon/motion/scene/scene.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/scroll/sticky.h"

namespace quon::runtime::anchor {

namespace {

// The main axis from the preferred side, flipped when it does not fit and the other side does.
float main_axis(float near_edge, float far_edge, float size, float gap, float extent,
                bool prefer_near) {
  const float before = near_edge - size - gap;
  const float after = far_edge + gap;
  if (prefer_near) {
    if (before < kMargin && after + size <= extent - kMargin) return after;
    return before;
  }
  if (after + size > extent - kMargin && before >= kMargin) return before;
  return after;
}

float cross_axis(uint8_t align, float lo, float hi, float size, float extent) {
  if (align == kStart) {
    if (lo + size > extent - kMargin && hi - size >= kMargin) return hi - size;
    return lo;
  }
  if (align == kCenter) return (lo + hi - size) / 2;
  if (hi - size < kMargin && lo + size <= extent - kMargin) return lo;
  return hi - size;
}

std::optional<uint32_t> target_of(std::span<const Node> nodes, uint32_t i) {
  const AnchorSpec* spec = spec_of(nodes[i]);
  if (!spec) return std::nullopt;
  return anchor_index(nodes, i, spec->key);
}

float zoom_chain(std::span<const Node> nodes, uint32_t i, const quon::motion::Scene* scene) {
  const Node& node = nodes[i];
  const AnchorSpec* spec = spec_of(node);
  if (!spec || (keep_unzoomed(*spec) & 1) || node.zoom_animated || node.zoom != 1 || i == 0)
    return 1;
  const auto target = anchor_index(nodes, i, spec->key);
  if (!target) return 1;
  float z = 1;
  for (auto p = nodes[*target].parent; p; p = nodes[*p].parent) {
    const Node& up = nodes[*p];
    float zoom = up.zoom;
    if (scene && up.zoom_animated && scene->contains(up.id)) {
      const auto& store = scene->store();
      if (store.find(up.id, kZoomProp)) zoom = store.value(up.id, kZoomProp).value_or(up.zoom);
    }
    z *= zoom;
    if (up.anchored()) {
      z *= zoom_chain(nodes, *p, scene);
      break;
    }
  }
  return z;
}

float clean_zoom(float z) {
  return std::fmax(z, 0.001f);
}

}  // namespace

const AnchorSpec* spec_of(const Node& node) {
  if (!node.cold || !node.cold->anchor) return nullptr;
  return &*node.cold->anchor;
}

std::optional<uint32_t> anchor_index(std::span<const Node> nodes, size_t n, std::string_view name) {
  for (size_t k = 0; k < n; ++k) {
    if (nodes[k].flight && *nodes[k].flight == name) return uint32_t(k);
  }
  return std::nullopt;
}

std::optional<uint32_t> step_up(std::span<const Node> nodes, uint32_t i) {
  if (i > 0) {
    if (auto target = target_of(nodes, i)) return target;
  }
  return nodes[i].parent;
}

std::array<float, 2> anchor_position(const AnchorSpec& spec, const Box& target, float w, float h,
                                     float vw, float vh) {
  const float g = spec.gap;
  float x, y;
  if (vertical(spec)) {
    y = main_axis(target.y0, target.y1, h, g, vh, spec.side == kAbove);
    x = cross_axis(spec.align, target.x0, target.x1, w, vw);
    x = std::fmax(kMargin, std::fmin(x, std::fmax(vw - w - kMargin, kMargin)));
    y = std::isnan(y) ? kMargin : std::fmax(y, kMargin);
  } else {
    x = main_axis(target.x0, target.x1, w, g, vw, spec.side == kLeft);
    y = cross_axis(spec.align, target.y0, target.y1, h, vh);
    y = std::fmax(kMargin, std::fmin(y, std::fmax(vh - h - kMargin, kMargin)));
    x = std::isnan(x) ? kMargin : std::fmax(x, kMargin);
  }
  return {x, y};
}

AnchorSpec zoomed_gap(const AnchorSpec& spec, float zoom) {
  AnchorSpec out = spec;
  out.gap = spec.gap * zoom;
  return out;
}

void resolve_anchors(commit::LayoutStore& store, std::span<Node> nodes,
                     const NodeMap<scroll::ScrollState>& scrolls) {
  store.index_of.clear();
  store.index_of.reserve(nodes.size());
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    Node& node = nodes[i];
    if (node.id == 0) node.id = store.id_for(node.key_path);
    store.index_of[node.id] = i;

    commit::LayoutResult& result = store.nodes[i].result;
    float px = 0, py = 0;
    if (node.parent) px = nodes[*node.parent].abs.x0, py = nodes[*node.parent].abs.y0;
    float x = px + result.x, y = py + result.y;

    if (const AnchorSpec* spec = spec_of(node)) {
      if (auto target = anchor_index(nodes, i, spec->key)) {
        const Box shown = scroll::sticky::anchored_target(nodes, scrolls, *target, store.viewport_w,
                                                          store.viewport_h);
        const auto at = anchor_position(*spec, shown, result.width, result.height, store.viewport_w,
                                        store.viewport_h);
        x = at[0], y = at[1];
        result.x = x - px, result.y = y - py;
      }
    }
    node.rect = {result.x, result.y, result.width, result.height};
    node.abs = {x, y, x + result.width, y + result.height};
  }
}

size_t apply_fit(commit::LayoutStore& store, std::span<const Node> nodes,
                 const NodeMap<scroll::ScrollState>& scrolls) {
  const float vw = store.viewport_w, vh = store.viewport_h;
  size_t limited = 0;
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    const AnchorSpec* declared = spec_of(nodes[i]);
    if (!declared || fit(*declared) == 0) continue;
    const auto target = anchor_index(nodes, i, declared->key);
    if (!target) continue;

    Box t = scroll::sticky::anchored_target(nodes, scrolls, *target, vw, vh);
    AnchorSpec spec = *declared;
    const float z = clean_zoom(inherited_zoom(nodes, i));
    if (z != 1) {
      t = zoomed_rect(nodes, scrolls, *target, t, vw, vh);
      spec = zoomed_gap(spec, z);
    }
    const commit::LayoutResult& r = store.nodes[i].result;
    const bool vert = vertical(spec);
    const float s = z * (vert ? r.height : r.width);
    const float near = vert ? (t.y0 - spec.gap) - kMargin : (t.x0 - spec.gap) - kMargin;
    const float far =
        vert ? (vh - kMargin) - (spec.gap + t.y1) : (vw - kMargin) - (spec.gap + t.x1);
    if (!(s > near && s > far)) continue;

    const float limit = std::fmax(std::floor(std::fmax(near, far) - 0.5f), 0.0f) / z;
    auto& style = store.nodes[i].style;
    if (vert) {
      style.set_max_height(layout::engine::Dimension::points(limit));
    } else {
      style.set_max_width(layout::engine::Dimension::points(limit));
    }
    store.mark_dirty(nodes, i);
    ++limited;
  }
  return limited;
}

float inherited_zoom(std::span<const Node> nodes, uint32_t i) {
  return zoom_chain(nodes, i, nullptr);
}

float animated_inherited_zoom(std::span<const Node> nodes, uint32_t i,
                              const quon::motion::Scene& scene) {
  return zoom_chain(nodes, i, &scene);
}

Box zoomed_rect(std::span<const Node> nodes, const NodeMap<scroll::ScrollState>& scrolls,
                uint32_t i, const Box& rect, float vw, float vh) {
  std::vector<uint32_t> chain;
  for (std::optional<uint32_t> k = i; k; k = nodes[*k].parent)
    chain.push_back(*k);

  float cx = 0, cy = 0, ex = 0, ey = 0, d = 1;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Node& node = nodes[*it];
    const bool anchored = node.anchored();
    if (anchored) cx = cy = ex = ey = 0, d = 1;
    const float f = node.zoom * inherited_zoom(nodes, *it);
    if (std::fabs(f - 1) <= 0.00001f) continue;
    const Box r = scroll::sticky::anchored_target(nodes, scrolls, *it, vw, vh);
    float px = r.x0, py = r.y0;
    if (!anchored) {
      const quon::motion::Pair o = node.origin.value_or(quon::motion::Pair{0.5f, 0.5f});
      px = r.x0 + o[0] * (r.x1 - r.x0);
      py = r.y0 + o[1] * (r.y1 - r.y0);
    }
    cx += (px - ex) * d, cy += (py - ey) * d;
    d *= f;
    ex = px, ey = py;
  }
  return {cx + (rect.x0 - ex) * d, cy + (rect.y0 - ey) * d, cx + (rect.x1 - ex) * d,
          cy + (rect.y1 - ey) * d};
}

std::optional<PaintPlace> paint_place(std::span<const Node> nodes,
                                      const NodeMap<scroll::ScrollState>& scrolls,
                                      const quon::motion::Scene& scene, uint32_t i,
                                      const Box& painted_target, std::array<float, 2> current,
                                      float vw, float vh) {
  const AnchorSpec* declared = spec_of(nodes[i]);
  if (!declared) return std::nullopt;
  const auto target = anchor_index(nodes, i, declared->key);
  if (!target) return std::nullopt;

  const float z = clean_zoom(animated_inherited_zoom(nodes, i, scene));
  Box t = painted_target;
  if (t == Box{}) {
    t = scroll::sticky::anchored_target(nodes, scrolls, *target, vw, vh);
    if (z != 1) t = zoomed_rect(nodes, scrolls, *target, t, vw, vh);
  }
  const AnchorSpec spec = z == 1 ? *declared : zoomed_gap(*declared, z);
  const float w = z * nodes[i].rect.w, h = z * nodes[i].rect.h;
  const auto [x, y] = anchor_position(spec, t, w, h, vw, vh);

  float px, py;
  const auto along = [&](float start, float size) {
    return spec.align == kStart ? start : spec.align == kCenter ? start + size / 2 : start + size;
  };
  if (vertical(spec)) {
    px = along(x, w);
    py = 2 * y + h > t.y0 + t.y1 ? y : y + h;
  } else {
    px = 2 * x + w > t.x0 + t.x1 ? x : x + w;
    py = along(y, h);
  }

  PaintPlace place{z, {px, py}, {}};
  if (z == 1) {
    place.move = {x - current[0], y - current[1]};
  } else {
    place.move = {px + (x - px) / z - current[0], py + (y - py) / z - current[1]};
  }
  return place;
}

}  // namespace quon::runtime::anchor
