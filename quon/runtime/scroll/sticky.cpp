// Sticky displacement, effective sticky settings, shown rectangles and covering headers.
#include "quon/runtime/scroll/sticky.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/viewport.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::scroll::sticky {

namespace sticky_walk {

// Minima and maxima that ignore a NaN operand.
double lo(double a, double b) {
  return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
}
double hi(double a, double b) {
  return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
}

// The sum of the axis offsets of the nodes from `from` up to `viewport`, both included.
double offsets_up_to(std::span<const Node> nodes, const NodeMap<ScrollState>& scrolls,
                     uint32_t from, uint32_t viewport, Axis axis) {
  double sum = 0;
  for (std::optional<uint32_t> at = from; at; at = nodes[*at].parent) {
    if (!scrolls.empty()) {
      if (const auto it = scrolls.find(nodes[*at].id); it != scrolls.end())
        sum += axis == kVertical ? it->second.offset_y : it->second.offset_x;
    }
    if (*at == viewport) break;
  }
  return sum;
}

// The nearest proper ancestor that scrolls on the axis: vertically any mode but horizontal
// only, horizontally modes horizontal and both.
std::optional<uint32_t> viewport_of(std::span<const Node> nodes, uint32_t index, Axis axis) {
  for (std::optional<uint32_t> at = nodes[index].parent; at; at = nodes[*at].parent)
    if (scrolls_on(nodes[*at], axis)) return at;
  return std::nullopt;
}

bool left_sticky(const Node& n) {
  return n.sticky.sticky() && n.sticky.edge == 2;
}

}  // namespace sticky_walk

float displacement(std::span<const Node> nodes, const NodeMap<ScrollState>& scrolls, uint32_t index,
                   const Spec& spec) {
  using sticky_walk::hi;
  using sticky_walk::lo;
  const Node& e = nodes[index];
  if (!e.parent || !spec.sticky()) return 0;
  const uint32_t p = *e.parent;
  const Node& pn = nodes[p];
  constexpr double inf = std::numeric_limits<double>::infinity();
  double shift = 0;
  if (spec.edge == 2) {
    const std::optional<uint32_t> v = sticky_walk::viewport_of(nodes, index, kHorizontal);
    if (!v) return 0;
    const double s = sticky_walk::offsets_up_to(nodes, scrolls, p, *v, kHorizontal);
    const double vl = nodes[*v].abs.x0;
    const double l = e.abs.x0 - vl - s, r = e.abs.x1 - vl - s;
    const double right = p == *v ? inf : pn.abs.x1 - vl - s - pn.content_inset[2];
    shift = hi(lo(double(spec.offset()) - l, right - r), 0);
  } else {
    const std::optional<uint32_t> v = sticky_walk::viewport_of(nodes, index, kVertical);
    if (!v) return 0;
    const double s = sticky_walk::offsets_up_to(nodes, scrolls, p, *v, kVertical);
    const double vt = nodes[*v].abs.y0, vb = nodes[*v].abs.y1;
    const double t = e.abs.y0 - vt - s, b = e.abs.y1 - vt - s, h = b - t;
    const double top = p == *v ? -inf : pn.abs.y0 - vt - s + pn.content_inset[1];
    const double bottom = p == *v ? inf : pn.abs.y1 - vt - s - pn.content_inset[3];
    const double o = spec.far_edge() ? double(spec.offset()) - h : double(spec.offset());
    shift = spec.edge == 0 ? hi(lo(o - t, bottom - b), 0) : lo(hi((vb - vt) - o - b, top - t), 0);
  }
  return std::isfinite(shift) ? float(shift) : 0.0f;
}

std::optional<Spec> spec_for(const Core& rt, uint32_t index) {
  const Node& n = rt.nodes[index];
  for (const Keep& k : rt.settle_state.keeps)
    if (k.sticky_path && *k.sticky_path == n.key_path) return Spec::make(0, k.sticky_offset, false);
  if (n.sticky.sticky()) return n.sticky;
  return std::nullopt;
}

Box anchored_target(std::span<const Node> nodes, const NodeMap<ScrollState>& scrolls,
                    uint32_t index, float, float) {
  Box r = nodes[index].abs;
  if (!nodes[index].anchored()) {
    for (auto p = nodes[index].parent; p; p = nodes[*p].parent) {
      if (!scrolls.empty()) {
        if (const auto it = scrolls.find(nodes[*p].id); it != scrolls.end()) {
          const float dx = float(it->second.offset_x), dy = float(it->second.offset_y);
          r = {r.x0 - dx, r.y0 - dy, r.x1 - dx, r.y1 - dy};
        }
      }
      if (nodes[*p].anchored()) break;
    }
  }
  for (std::optional<uint32_t> m = index; m; m = nodes[*m].parent) {
    const Node& mn = nodes[*m];
    if (!mn.parent) break;
    if (mn.sticky.sticky()) {
      const float shift = displacement(nodes, scrolls, *m, mn.sticky);
      if (mn.sticky.edge == 2) {
        r.x0 += shift;
        r.x1 += shift;
      } else {
        r.y0 += shift;
        r.y1 += shift;
      }
    }
    if (mn.anchored()) break;
  }
  // An anchored node's layout already holds its place next to its anchor.
  return r;
}

void update_sticky(Core& rt) {
  auto& headers = scroll::own(rt).sticky_headers;
  headers.clear();
  for (const Keep& k : rt.settle_state.keeps)
    if (k.sticky_path) headers.emplace_back(*k.sticky_path, k.sticky_offset);
}

std::pair<bool, double> header_for(const Core& rt, std::string_view viewport,
                                   std::string_view target) {
  const size_t n = rt.nodes.size();
  const auto& shifts = rt.paint_state.sticky_shifts;
  const auto& rects = rt.paint_state.presented_rects;
  // Without the last paint's shifts and rectangles nothing is known to be pinned.
  if (!rt.paint_state.any_sticky || n == 0 || shifts.size() != n || rects.size() != n)
    return {true, 0.0};
  std::optional<uint32_t> v;
  for (uint32_t i = 0; i < n && !v; ++i)
    if (rt.nodes[i].key_path == viewport) v = i;
  if (!v) return {true, 0.0};
  std::optional<uint32_t> t;
  for (uint32_t i = 0; i < n && !t; ++i) {
    const Node& node = rt.nodes[i];
    if ((node.key && *node.key == target) || node.key_path == target) t = i;
  }
  const auto& vr = rects[*v];
  // The pinned node that holds the target: a target inside a pinned header that is fully in
  // view needs no reveal.
  std::optional<uint32_t> holder;
  if (t) {
    for (std::optional<uint32_t> at = t; at && *at != *v; at = rt.nodes[*at].parent) {
      if (shifts[*at] != 0 && !sticky_walk::left_sticky(rt.nodes[*at])) {
        holder = at;
        break;
      }
    }
    const auto& tr = rects[*t];
    if (holder && tr[1] >= vr[1] - 0.5f && tr[1] + tr[3] <= vr[1] + vr[3] + 0.5f)
      return {false, 0.0};
  }
  double covered = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const Node& node = rt.nodes[i];
    if (!(shifts[i] > 0) || sticky_walk::left_sticky(node) || holder == i || !node.parent) continue;
    if (sticky_walk::viewport_of(rt.nodes, i, kVertical) != v) continue;
    const auto& r = rects[i];
    covered = std::max(covered, double(r[1]) + double(r[3]) - double(vr[1]));
  }
  return {true, covered};
}

}  // namespace quon::runtime::scroll::sticky
