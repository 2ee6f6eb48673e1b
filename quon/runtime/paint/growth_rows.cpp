// Growth rows.
#include "quon/runtime/paint/growth_rows.h"

#include <algorithm>
#include <cmath>

#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::paint::growth_rows {

void collect(Tables& out, std::span<const List> lists, const NodeMap<Track>& tracks,
             const NodeMap<uint32_t>& index, const NodeView& nodes,
             NodeMap<std::string>& ride_anchors, std::span<const NodeId> ids, float s) {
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

namespace quon::runtime::paint {

void PaintBuild::collect_growth_rows() {
  const uint32_t n = uint32_t(rt.nodes.size());
  paint::own(rt).growth_reveals.assign(n, -1.0f);
  paint::own(rt).riding_rows.clear();
  // The growing lists are the stacks whose element asks for growth.
  std::vector<growth_rows::List>& lists = growth_lists_;
  lists.clear();
  if (rt.scroll_stage.stacks.empty()) {
    if (!paint::own(rt).ride_anchors.empty()) paint::own(rt).ride_anchors.clear();
    return;
  }
  // The table's own index: the commit's map may be older than a compaction.
  NodeMap<uint32_t> index;
  index.reserve(n);
  for (uint32_t i = 0; i < n; ++i)
    index.emplace(rt.nodes[i].id, i);
  for (const auto& [id, stack] : rt.scroll_stage.stacks) {
    const auto at = index.find(id);
    if (at == index.end()) continue;
    const Node& node = rt.nodes[at->second];
    if (!node.cold || !node.cold->growth) continue;
    const GrowthSpec& g = *node.cold->growth;
    growth_rows::List& l = lists.emplace_back();
    l.node = at->second;
    l.spec = {g.reveal_cap, g.reveal_rows, g.guard_marked_rows};
    l.base = stack.lead_inset;
    l.gap = stack.row_gap;
    l.trailing = stack.trail_inset;
    l.rows = stack.rows;
    // Each row's laid-out place in the stack, so that its offset is the move from there.
    l.row_anchors.insert(stack.offsets.begin(), stack.offsets.end());
  }
  if (lists.empty()) {
    if (!paint::own(rt).ride_anchors.empty()) paint::own(rt).ride_anchors.clear();
    return;
  }
  // The stacks keep the map table order follows; the lists go down the table.
  std::sort(lists.begin(), lists.end(),
            [](const auto& a, const auto& b) { return a.node < b.node; });

  NodeMap<growth_rows::Track> tracks;
  for (const growth_rows::List& l : lists) {
    for (const NodeId row : l.rows) {
      const auto t = rt.scroll_stage.growth.find(row);
      if (t == rt.scroll_stage.growth.end()) continue;
      const quon::motion::GrowTrack& g = t->second;
      growth_rows::Track& tr = tracks[row];
      tr.height = g.current;
      tr.target = g.target;
      tr.lift = g.lift();
      tr.kind = g.override_kind == 2 ? 0 : 1;
      tr.marker_a = g.streaming;
      tr.marker_b = g.scaled;
    }
  }
  std::vector<float> heights(n);
  std::vector<std::optional<uint32_t>> parents(n);
  std::vector<uint32_t> ends(n);
  std::vector<std::string> paths(n);
  std::vector<NodeId> ids(n);
  for (uint32_t i = 0; i < n; ++i) {
    const Node& node = rt.nodes[i];
    heights[i] = node.abs.y1 - node.abs.y0;
    parents[i] = node.parent;
    paths[i] = node.key_path;
    ids[i] = node.id;
  }
  // One past each node's subtree: the table lists every node after its parent.
  for (uint32_t i = n; i-- > 0;) {
    if (ends[i] < i + 1) ends[i] = i + 1;
    if (parents[i] && *parents[i] < n) ends[*parents[i]] = std::max(ends[*parents[i]], ends[i]);
  }
  growth_rows::Tables out;
  growth_rows::collect(out, lists, tracks, index, {heights, parents, ends, paths},
                       paint::own(rt).ride_anchors, ids, rt.scale);
  paint::own(rt).growth_offsets = std::move(out.offsets);
  paint::own(rt).growth_heights = std::move(out.heights);
  paint::own(rt).growth_reveals = std::move(out.reveals);
  paint::own(rt).riding_rows = std::move(out.riding);
}

}  // namespace quon::runtime::paint
