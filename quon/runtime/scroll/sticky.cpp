// Sticky settings and shown rectangles, without pinning (the scrolling code adds it).
#include "quon/runtime/scroll/sticky.h"

#include <algorithm>
#include <cmath>

#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/viewport.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::scroll::sticky {

Spec spec_for(std::span<const Node> nodes, uint32_t index) {
  return nodes[index].sticky;
}

Box anchored_target(std::span<const Node> nodes, const NodeMap<ScrollState>& scrolls,
                    uint32_t index, float, float) {
  Box r = nodes[index].abs;
  for (auto p = nodes[index].parent; p; p = nodes[*p].parent) {
    auto it = scrolls.find(nodes[*p].id);
    if (it == scrolls.end()) continue;
    const float dx = float(it->second.offset_x), dy = float(it->second.offset_y);
    r = {r.x0 - dx, r.y0 - dy, r.x1 - dx, r.y1 - dy};
  }
  return r;
}

namespace {

float edge_of(const Box& b, uint8_t edge) {
  return edge == 0 ? b.x0 : edge == 1 ? b.y0 : edge == 2 ? b.x1 : b.y1;
}

// The fade merge rule for one edge: the new fade replaces the current one when it is at least
// as wide or starts at least the current width further in.
void merge(EdgeFade& f, const EdgeFade& n, uint8_t edge) {
  if (n.width == 0 || std::isnan(n.width)) return;
  const float old = std::fabs(f.width);
  const float inward = edge < 2 ? n.origin - f.origin : f.origin - n.origin;
  if (std::fabs(n.width) >= old || inward >= old) f = n;
}

bool axis_enables(uint8_t axes, uint8_t edge) {
  const bool vertical_edge = edge == 1 || edge == 3;
  return axes == 0 ? vertical_edge : axes == 1 ? !vertical_edge : true;
}

}  // namespace

EdgeFade edge_fade(const Core& rt, uint32_t node, uint32_t container, uint8_t edge, uint8_t set) {
  const EdgeFade none{0, edge_of(kUnboundedBox, edge)};
  EdgeFade f = none;
  const auto outer = rt.nodes[container].parent;
  if (outer && *outer < rt.paint_state.inh_table.size()) {
    const paint::Inh& inh = rt.paint_state.inh_table[*outer];
    f = set == 0 ? EdgeFade{inh.fade_widths[edge], edge_of(inh.fade_origins, edge)}
                 : EdgeFade{inh.fade_widths2[edge], edge_of(inh.fade_origins2, edge)};
  }
  // The scroll nodes from the container down to the node, outermost first.
  std::vector<uint32_t> path;
  for (std::optional<uint32_t> at = node; at; at = rt.nodes[*at].parent) {
    path.push_back(*at);
    if (*at == container) break;
  }
  const float s = rt.scale;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const uint32_t i = *it;
    if (i >= rt.paint_state.presented_rects.size()) continue;
    const auto& r = rt.paint_state.presented_rects[i];
    const Box device{r[0] * s, r[1] * s, (r[0] + r[2]) * s, (r[1] + r[3]) * s};
    const float zoom =
        i < rt.paint_state.presented_scales.size() ? rt.paint_state.presented_scales[i] : 1.0f;
    const commit::NodeCold& cold = commit::NodeCold::of(rt.nodes[i].cold);
    if (cold.scroll_viewport == 2) continue;
    if (cold.edge_fade > 0 && axis_enables(cold.scroll_mode, edge)) {
      if (set == 1 && zoom == 0) return none;
      merge(f, {cold.edge_fade * s * zoom, edge_of(device, edge)}, edge);
    }
    if (edge == 3 && i < rt.paint_state.growth_reveals.size() &&
        rt.paint_state.growth_reveals[i] >= 0) {
      merge(f, {rt.paint_state.growth_reveals[i] * s, device.y1}, edge);
    }
  }
  return f;
}

namespace {

bool sticky_left(const Node& n) {
  return n.sticky.mode != Mode::None && n.sticky.edge == 2;
}

}  // namespace

std::optional<double> header_for(const Core& rt, std::string_view container,
                                 std::string_view target) {
  const size_t n = rt.nodes.size();
  // Without the last paint's shifts and rectangles nothing is known to be pinned.
  if (n == 0 || rt.paint_state.sticky_shifts.size() != n ||
      rt.paint_state.presented_rects.size() != n)
    return 0.0;
  std::optional<uint32_t> v;
  for (uint32_t i = 0; i < n && !v; ++i)
    if (rt.nodes[i].key_path == container) v = i;
  if (!v) return 0.0;
  std::optional<uint32_t> t;
  for (uint32_t i = 0; i < n && !t; ++i) {
    const Node& node = rt.nodes[i];
    if ((node.key && *node.key == target) || node.key_path == target) t = i;
  }
  const auto& vr = rt.paint_state.presented_rects[*v];
  // The pinned node that holds the target: a target inside a pinned header that is fully in
  // view needs no reveal.
  std::optional<uint32_t> holder;
  if (t) {
    for (std::optional<uint32_t> at = t; at && *at != *v; at = rt.nodes[*at].parent) {
      if (rt.paint_state.sticky_shifts[*at] != 0 && !sticky_left(rt.nodes[*at])) {
        holder = at;
        break;
      }
    }
    const auto& tr = rt.paint_state.presented_rects[*t];
    if (holder && tr[1] >= vr[1] - 0.5f && tr[1] + tr[3] <= vr[1] + vr[3] + 0.5f)
      return std::nullopt;
  }
  double covered = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const Node& node = rt.nodes[i];
    if (!(rt.paint_state.sticky_shifts[i] > 0) || sticky_left(node) || holder == i || !node.parent)
      continue;
    if (scroller_of(rt.nodes, *node.parent, kVertical) != v) continue;
    const auto& r = rt.paint_state.presented_rects[i];
    covered = std::max(covered, double(r[1]) + double(r[3]) - double(vr[1]));
  }
  return covered;
}

bool find_keep(const Core& rt, const Keep& keep) {
  std::optional<uint32_t> element;
  for (uint32_t i = 0; i < rt.nodes.size() && !element; ++i)
    if (rt.nodes[i].key_path == keep.key) element = i;
  if (!element) return true;
  const Node& e = rt.nodes[*element];
  if (!e.parent) return false;
  const std::optional<uint32_t> container = scroller_of(rt.nodes, *e.parent, kVertical);
  if (!container) return false;
  const auto state = rt.scroll_stage.scrolls.find(rt.nodes[*container].id);
  if (state == rt.scroll_stage.scrolls.end()) return true;
  if (!state->second.hold) return true;
  if (*element >= rt.paint_state.presented_rects.size() ||
      *container >= rt.paint_state.presented_rects.size())
    return true;
  const float from_top =
      rt.paint_state.presented_rects[*element][1] - rt.paint_state.presented_rects[*container][1];
  return !(from_top - keep.distance > 0.5f);
}

}  // namespace quon::runtime::scroll::sticky

namespace quon::runtime::scroll::content_slide {

bool nearly_landed(const Core& rt, std::string_view key) {
  std::optional<NodeId> id;
  for (const Node& n : rt.nodes) {
    if (n.key_path == key) {
      id = n.id;
      break;
    }
  }
  if (!id) return false;
  for (const auto& [stack_id, stack] : rt.scroll_stage.stacks) {
    for (const Slide& s : stack.slides.list) {
      if (s.node != *id) continue;
      float share = 1;
      if (s.tracking) {
        const auto row = rt.settle_state.growth.find(s.row);
        share = 0;
        if (row != rt.settle_state.growth.end()) {
          const float d = row->second.target - s.base;
          if (std::fabs(d) > 1.0f / 64)
            share = std::clamp((row->second.target - row->second.current) / d, 0.0f, 1.0f);
        }
      }
      if (share * std::fabs(s.offset) < 0.5f) return true;
    }
  }
  return false;
}

}  // namespace quon::runtime::scroll::content_slide
