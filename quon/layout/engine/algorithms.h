// The engine's layout algorithms and its root entry. Hosts call the algorithms from their
// child dispatch; each lays out one node and writes the layouts of that node's children.
#pragma once

#include <functional>
#include <limits>
#include <utility>

#include "quon/layout/engine/tree.h"

namespace quon::layout::engine {

inline constexpr float kInf = std::numeric_limits<float>::infinity();

// Known dimensions and available space (after padding, border and margins were removed and
// min/max applied) in, content size out.
using MeasureFunction =
    std::function<Size<float>(const OptSize& known, const Size<AvailableSpace>& available)>;

// Lays the tree out from `root` for the given room and writes the root's layout at (0, 0).
void compute_root_layout(LayoutTree& tree, NodeId root, Size<AvailableSpace> available);

LayoutOutput compute_flexbox_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);
LayoutOutput compute_grid_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);
LayoutOutput compute_block_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);
// A node without children: its size comes from its style and, when given, `measure`.
LayoutOutput compute_leaf_layout(const Style& style, const LayoutInput& input,
                                 const MeasureFunction* measure);
// A display:none subtree: clears caches and writes zero layouts for the node and every
// descendant.
LayoutOutput compute_hidden_layout(LayoutTree& tree, NodeId node);

// Runs `compute` unless the host's cache answers the request; stores what it computed.
template <class F>
LayoutOutput compute_cached_layout(LayoutTree& tree, NodeId node, const LayoutInput& input,
                                   F&& compute) {
  if (auto hit = tree.cache_get(node, input)) return std::move(*hit);
  LayoutOutput out = compute();
  tree.cache_store(node, input, out);
  return out;
}

// The dispatch most hosts want: by display and child count, with an optional leaf measure.
LayoutOutput dispatch_child_layout(LayoutTree& tree, NodeId node, const LayoutInput& input,
                                   const MeasureFunction* measure);

}  // namespace quon::layout::engine
