// The walk's first two phases: an anchored node placed next to its anchor (zoomed with the
// anchor's ancestors about the point that faces the anchor), and a sticky node's container,
// limits and shift.
#include <algorithm>
#include <bit>
#include <cmath>

#include "quon/motion/ids.h"
#include "quon/runtime/anchor.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/soft_edges.h"
#include "quon/runtime/scroll/sticky.h"

namespace quon::runtime::paint {

namespace {

bool scrolls(const Node& n) {
  return n.cold && n.cold->scroll_viewport != 2;
}

}  // namespace

std::optional<place::Sticky> sticky_settings(const Core& rt, uint32_t index) {
  const Node& n = rt.nodes[index];
  for (const auto& [path, inset] : rt.scroll_stage.sticky_headers) {
    if (path == n.key_path) return place::Sticky{inset, place::StickyEdge::Top, false};
  }
  const std::optional<scroll::sticky::Spec> spec = scroll::sticky::spec_for(rt, index);
  if (!spec) return std::nullopt;
  place::Sticky st;
  st.inset = spec->offset();
  st.edge = spec->edge == 1   ? place::StickyEdge::Bottom
            : spec->edge == 2 ? place::StickyEdge::Left
                              : place::StickyEdge::Top;
  st.from_far_edge = spec->far_edge() && spec->edge != 2;
  return st;
}

StickyLimits sticky_limits(const Core& rt, uint32_t index, place::StickyEdge edge) {
  const Node& n = rt.nodes[index];
  StickyLimits out;
  if (!n.parent) return out;
  const uint32_t p = *n.parent;
  out.box = rt.paint_state.sticky_boxes[p];
  const auto grows = [&](uint32_t k) { return rt.paint_state.growth_heights[k] >= 0; };
  if (edge == place::StickyEdge::Left) {
    for (std::optional<uint32_t> k = p; k; k = rt.nodes[*k].parent) {
      const Node& a = rt.nodes[*k];
      if (scrolls(a) && a.cold->scroll_mode != element::ScrollAxes::Vertical) {
        out.container = *k;
        break;
      }
    }
    return out;
  }
  for (std::optional<uint32_t> k = p; k; k = rt.nodes[*k].parent) {
    const Node& a = rt.nodes[*k];
    if (scrolls(a) && a.cold->scroll_mode != element::ScrollAxes::Horizontal) {
      out.container = *k;
      break;
    }
    if (grows(*k)) {
      out.box.top_limit = std::max(out.box.top_limit, rt.paint_state.sticky_boxes[*k].top_limit);
      out.box.bottom_limit =
          std::min(out.box.bottom_limit, rt.paint_state.sticky_boxes[*k].bottom_limit);
    }
  }
  if (rt.scroll_stage.sticky_headers.empty()) return out;
  const bool header =
      std::any_of(rt.scroll_stage.sticky_headers.begin(), rt.scroll_stage.sticky_headers.end(),
                  [&](const auto& h) { return h.first == n.key_path; });
  if (!header) return out;
  // A pinned header keeps its content bottom as far above its growing ancestor's content bottom
  // as it is laid out.
  uint32_t a = p;
  for (std::optional<uint32_t> k = p; k && k != out.container; k = rt.nodes[*k].parent) {
    if (grows(*k)) {
      a = *k;
      break;
    }
  }
  const Node& an = rt.nodes[a];
  out.box.top_limit = -place::kInf;
  out.box.bottom_limit = rt.paint_state.sticky_boxes[a].bottom_limit -
                         ((an.abs.y1 - an.content_inset[3]) - (n.abs.y1 - n.content_inset[3]));
  return out;
}

void PaintBuild::anchored_placement(Visit& v) {
  if (v.node == 0) return;
  const Node& n = rt.nodes[v.node];
  const AnchorSpec* declared = anchor::spec_of(n);
  if (!declared) return;
  const auto target = anchor::anchor_index(rt.nodes, v.node, declared->key);
  if (!target) return;
  const quon::motion::Presented* pr = v.pr;
  if (!pr) return;

  const float vw = rt.viewport[0], vh = rt.viewport[1];
  float z = anchor::animated_inherited_zoom(rt.nodes, v.node, rt.scene);
  z = std::isnan(z) ? 0.001f : std::max(z, 0.001f);
  const auto& seen = rt.paint_state.presented_rects[*target];
  Box t;
  if (seen[0] != 0 || seen[1] != 0 || seen[2] != 0 || seen[3] != 0) {
    t = {seen[0], seen[1], seen[0] + seen[2], seen[1] + seen[3]};
  } else {
    t = scroll::sticky::anchored_target(rt.nodes, rt.scroll_stage.scrolls, *target, vw, vh);
    if (z != 1) t = anchor::zoomed_rect(rt.nodes, rt.scroll_stage.scrolls, *target, t, vw, vh);
  }
  const float w = pr->rect.w * z, h = pr->rect.h * z;
  const AnchorSpec spec = z == 1 ? *declared : anchor::zoomed_gap(*declared, z);
  const auto [x, y] = anchor::anchor_position(spec, t, w, h, vw, vh);

  // The pivot is the point of the placed box that faces the anchor.
  const auto along = [&](float start, float size) {
    return spec.align == 0 ? start : spec.align == 1 ? start + size / 2 : start + size;
  };
  float px, py;
  if (spec.side <= 1) {
    px = along(x, w);
    py = 2 * y + h > t.y0 + t.y1 ? y : y + h;
  } else {
    px = 2 * x + w > t.x0 + t.x1 ? x : x + w;
    py = along(y, h);
  }

  std::array<float, 2> current{pr->rect.x, pr->rect.y};
  if (const auto world = rt.scene.world(n.id)) current = {world->x, world->y};

  Inh& inh = v.inh;
  inh.snap_origin = {0, 0};
  if (z == 1) {
    inh.offset = {y - current[1], x - current[0]};
    inh.zoom_scale = 1;
    inh.zoom_source = inh.zoom_target = {0, 0};
    inh.still_scale = 1;
    inh.still_source = inh.still_target = {0, 0};
    return;
  }
  inh.offset = {py + (y - py) / z - current[1], px + (x - px) / z - current[0]};
  inh.zoom_scale = z;
  inh.zoom_source = inh.zoom_target = {px, py};
  const auto anchor_parent = rt.nodes[*target].parent;
  const ScaleMotion handed =
      anchor_parent ? rt.paint_state.inh_table[*anchor_parent].scale_motion : ScaleMotion::Exact;
  inh.scale_motion = std::max(inh.scale_motion, handed);
  if (inh.scale_motion == ScaleMotion::Exact) {
    inh.still_scale = z;
    inh.still_source = inh.still_target = {px, py};
  } else {
    inh.still_scale = 1;
    inh.still_source = inh.still_target = {0, 0};
  }
}

void PaintBuild::sticky_shift(Visit& v) {
  if (!rt.paint_state.any_sticky) return;
  const auto st = sticky_settings(rt, v.node);
  if (!st) return;
  const Node& n = rt.nodes[v.node];
  const quon::motion::Presented* pr = v.pr;
  if (!pr) return;
  const StickyLimits lim = sticky_limits(rt, v.node, st->edge);
  // The offset track's motion is taken back out: the node sticks where it is laid out.
  const quon::motion::Pair off = rt.scene.get<quon::motion::Pair>(n.id, quon::motion::prop::OFFSET)
                                     .value_or(quon::motion::Pair{0, 0});
  const float grown = rt.paint_state.growth_heights[v.node];
  const std::array<float, 4> frame{pr->rect.x - off[0] + v.inh.offset[1],
                                   pr->rect.y - off[1] + v.inh.offset[0], pr->rect.w,
                                   grown >= 0 ? grown : pr->rect.h};
  const float shift = place::sticky_shift(*st, lim.box, frame);
  paint::own(rt).sticky_shifts[v.node] = shift;
  if (st->edge == place::StickyEdge::Left) {
    v.inh.offset[1] += shift;
    v.inh.snap_origin[0] += shift;
  } else {
    v.inh.offset[0] += shift;
    v.inh.snap_origin[1] += shift;
  }
  // A stuck node is painted where its container's soft edge would fade it: its fade at the
  // stuck edge is the one it would have at the container's level.
  if (!lim.container || !n.parent) return;
  if (!(commit::NodeCold::of(rt.nodes[*lim.container].cold).edge_fade > 0)) return;
  const uint8_t edge = st->edge == place::StickyEdge::Left  ? 0
                       : st->edge == place::StickyEdge::Top ? 1
                                                            : 3;
  // Inherited from above the container, so that the container's own fade counts.
  const uint32_t root = rt.nodes[*lim.container].parent.value_or(*lim.container);
  const auto set = [&](std::array<float, 4>& widths, Box& origins, bool inner) {
    const scroll::soft_edges::EdgeFade f =
        scroll::soft_edges::edge_at(rt, *n.parent, root, edge, inner);
    widths[edge] = f.width;
    (edge == 0 ? origins.x0 : edge == 1 ? origins.y0 : origins.y1) = f.line;
  };
  set(v.inh.fade_widths, v.inh.fade_origins, false);
  set(v.inh.fade_widths2, v.inh.fade_origins2, true);
}

}  // namespace quon::runtime::paint
