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
  if (node < ps.presented_rects.size()) {
    const auto& [px, py, w, h] = ps.presented_rects[node];
    if (w > 0 || h > 0) return {{px, py, px + w, py + h}, {x, y}};
  }
  return {rt.nodes[node].abs, {x, y}};
}

}  // namespace quon::runtime::selection
