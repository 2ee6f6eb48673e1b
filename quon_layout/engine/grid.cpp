// Placeholder until the grid algorithm lands: lays grid containers out as blocks.
#include "quon_layout/engine/algorithms.h"

namespace quon::layout::engine {

LayoutOutput compute_grid_layout(LayoutTree& tree, NodeId node, const LayoutInput& input) {
  return compute_block_layout(tree, node, input);
}

}  // namespace quon::layout::engine
