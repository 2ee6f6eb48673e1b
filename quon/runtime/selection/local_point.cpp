// Window points mapped to a node's painted rectangle and turn.
#include "quon/runtime/selection/local_point.h"

#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::runtime::selection {

LocalPoint node_local_point(const Core& rt, uint32_t node, float x, float y) {
  const paint::PaintState& ps = rt.paint_state;
  const uint32_t slot = node < ps.placements.size() ? ps.placements[node].turn_slot : 0;
  if (slot != 0 && slot <= ps.turns.size() && node < ps.turned_rects.size()) {
    const turn::Turn& t = ps.turns[slot - 1];
    const float s = rt.scale;
    const float px = x * s - t.t[0], py = y * s - t.t[1];
    return {ps.turned_rects[node].first,
            {(t.m[0] * px + t.m[2] * py) / s, (t.m[1] * px + t.m[3] * py) / s}};
  }
  return {node_rect(rt, node), {x, y}};
}

Box node_rect(const Core& rt, uint32_t node) {
  const auto& placed = rt.paint_state.presented_rects;
  if (node < placed.size()) {
    const auto& [x, y, w, h] = placed[node];
    if (w > 0 || h > 0) return {x, y, x + w, y + h};
  }
  return rt.nodes[node].abs;
}

}  // namespace quon::runtime::selection
