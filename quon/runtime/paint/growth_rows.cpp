// Growth rows.
#include "quon/runtime/paint/growth_rows.h"

#include <algorithm>
#include <cmath>

namespace quon::runtime::paint::growth_rows {

void collect(Tables& out, std::span<const List> lists,
             const std::unordered_map<NodeId, Track>& tracks,
             const std::unordered_map<NodeId, uint32_t>& index, const NodeView& nodes,
             std::unordered_map<NodeId, std::string>& ride_anchors, std::span<const NodeId> ids,
             float s) {
  const size_t n = nodes.heights.size();
  out.offsets.assign(n, 0);
  out.heights.assign(n, -1);
  out.reveals.assign(n, -1);
  out.riding.clear();
  const float g = 64 * s;

  for (const List& l : lists) {
    if (l.node >= n) continue;
    const float a = l.anchor;
    out.offsets[l.node] = std::round(a * g) / g;
    float y = l.base - a;
    bool first = true;
    for (const NodeId row : l.rows) {
      auto t = tracks.find(row);
      if (t == tracks.end()) continue;
      if (!first) y += l.gap;
      first = false;
      const Track& tr = t->second;
      const float h = tr.height;
      auto ri = index.find(row);
      if (ri != index.end() && ri->second < n) {
        const uint32_t r = ri->second;
        auto d = l.row_anchors.find(row);
        out.offsets[r] = y - ((d == l.row_anchors.end() ? 0 : d->second) - a);
        out.heights[r] = h;
        const float laid = nodes.heights[r];
        const float o = tr.marker_a ? std::max(laid - tr.target, 0.0f) : 0;
        const bool m = l.measured.contains(row) && laid > h + 0.01f;
        const bool considered =
            l.spec.reveal_rows && !(l.spec.guard_marked_rows && (tr.marker_a || tr.marker_b));
        const bool show = h < tr.target - 0.01f || std::max(o, tr.lift) > 0.01f || m ||
                          (h > tr.target + 0.01f && tr.kind != 0);
        if (considered && show) {
          out.reveals[r] =
              std::max({tr.lift, std::min(o, l.spec.reveal_cap), m ? l.spec.reveal_cap : 0.0f});
        }
        if (tr.ride_kind == 1) {
          const float v = std::max(tr.ride_base + h * tr.ride_factor, 0.0f);
          if (v > 0) out.riding.push_back({r, v});
        }
      }
      y += h;
    }
    out.heights[l.node] = y + l.trailing;
    for (const auto& [id, shift] : l.shifts) {
      if (auto it = index.find(id); it != index.end() && it->second < n) {
        out.offsets[it->second] += shift;
      }
    }
  }

  for (const auto& [r, v] : out.riding) {
    const uint32_t end = std::min<uint32_t>(nodes.subtree_ends[r], uint32_t(n));
    for (uint32_t c = r + 1; c < end; ++c) {
      if (nodes.parents[c] == r) out.offsets[c] -= v;
    }
    auto anchor = ride_anchors.find(ids[r]);
    if (anchor == ride_anchors.end()) continue;
    // The named element keeps its place while the rest of the row rides.
    for (uint32_t q = r + 1; q < end; ++q) {
      if (nodes.key_paths[q] == anchor->second) {
        out.offsets[q] += v;
        break;
      }
    }
  }

  if (!ride_anchors.empty()) {
    std::erase_if(ride_anchors, [&](const auto& e) {
      return std::none_of(out.riding.begin(), out.riding.end(),
                          [&](const auto& rv) { return ids[rv.first] == e.first; });
    });
  }
}

}  // namespace quon::runtime::paint::growth_rows
