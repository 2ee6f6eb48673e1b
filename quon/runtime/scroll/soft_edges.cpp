// Soft edges inherited down the tree, fade-band tests and partial scroll edges.
#include "quon/runtime/scroll/soft_edges.h"

#include <algorithm>
#include <cmath>

#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::runtime::scroll::soft_edges {

namespace soft_edge_walk {

float line_of(const Box& b, uint8_t side) {
  return side == 0 ? b.x0 : side == 1 ? b.y0 : side == 2 ? b.x1 : b.y1;
}

EdgeFade none(uint8_t side) {
  return {0, side < 2 ? -kUnbounded : kUnbounded};
}

// The soft edges an element declares: a scroll viewport's scroll-edge fade on the sides of
// its scrolling axes.
float declared_width(const Node& n, uint8_t side) {
  const commit::NodeCold& c = commit::NodeCold::of(n.cold);
  if (c.scroll_viewport == 2 || !(c.edge_fade > 0)) return 0;
  const bool vertical_side = side == 1 || side == 3;
  using element::ScrollAxes;
  const bool on = c.scroll_mode == ScrollAxes::Vertical     ? vertical_side
                  : c.scroll_mode == ScrollAxes::Horizontal ? !vertical_side
                                                            : true;
  return on ? c.edge_fade : 0;
}

// A candidate replaces the fade when it is at least as wide, or when the current band ends
// before the node's line.
void offer(EdgeFade& f, float candidate, float line, uint8_t side) {
  if (candidate == 0 || std::isnan(candidate)) return;
  const float old = std::fabs(f.width);
  const float inward = side < 2 ? line - f.line : f.line - line;
  if (std::fabs(candidate) >= old || inward >= old) f = {candidate, line};
}

}  // namespace soft_edge_walk

EdgeFade edge_at(const Core& rt, uint32_t node, uint32_t root, uint8_t side, bool inner) {
  using soft_edge_walk::line_of;
  const auto& states = rt.paint_state.inh_table;
  if (node == root) {
    const std::optional<uint32_t> p = rt.nodes[node].parent;
    if (!p || *p >= states.size()) return soft_edge_walk::none(side);
    const paint::Inh& s = states[*p];
    return inner ? EdgeFade{s.fade_widths2[side], line_of(s.fade_origins2, side)}
                 : EdgeFade{s.fade_widths[side], line_of(s.fade_origins, side)};
  }
  const std::optional<uint32_t> parent = rt.nodes[node].parent;
  if (!parent) return soft_edge_walk::none(side);
  EdgeFade f = edge_at(rt, *parent, root, side, inner);
  const float ps = rt.scale;
  if (node < rt.paint_state.presented_rects.size()) {
    const auto& r = rt.paint_state.presented_rects[node];
    const Box device{r[0] * ps, r[1] * ps, (r[0] + r[2]) * ps, (r[1] + r[3]) * ps};
    const float line = line_of(device, side);
    const float factor = node < rt.paint_state.presented_scales.size()
                             ? rt.paint_state.presented_scales[node]
                             : 1.0f;
    soft_edge_walk::offer(f, soft_edge_walk::declared_width(rt.nodes[node], side) * factor * ps,
                          line, side);
    if (side == 3 && node < rt.paint_state.growth_reveals.size() &&
        rt.paint_state.growth_reveals[node] >= 0)
      soft_edge_walk::offer(f, rt.paint_state.growth_reveals[node] * ps, device.y1, side);
  }
  if (inner && node < states.size() && states[node].fade_widths2[side] == 0)
    return soft_edge_walk::none(side);
  return f;
}

bool in_fade(const Box& r, const Box& b, const std::array<float, 4>& w, const Box& e) {
  const auto width = [&](int k) { return std::isnan(w[k]) ? 0.0f : std::fabs(w[k]); };
  if (width(0) != 0 && r.x0 < e.x0 + width(0) && r.x1 > b.x0) return true;
  if (width(1) != 0 && r.y0 < e.y0 + width(1) && r.y1 > b.y0) return true;
  if (width(2) != 0 && r.x1 > e.x1 - width(2) && r.x0 < b.x1) return true;
  return width(3) != 0 && r.y1 > e.y1 - width(3) && r.y0 < b.y1;
}

}  // namespace quon::runtime::scroll::soft_edges

namespace quon::runtime::scroll::scroll_edge {

float partial_share(float t) {
  const float s = std::clamp(2 * t - 1, -1.0f, 1.0f);
  return std::clamp(std::sin(std::asin(s) / -3.0f) + 0.5f, 0.0f, 0.995f);
}

float partial(float size, float t) {
  if (!(size > 0) || !(t > 0)) return 0;
  if (t >= 1) return size;
  return size / (1 - partial_share(t));
}

}  // namespace quon::runtime::scroll::scroll_edge
