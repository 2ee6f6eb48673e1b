// What paint keeps over node positions when a compaction renumbers the table.
#include <algorithm>
#include <span>

#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/prune.h"

namespace quon::runtime::paint {

void forget_positions(Core& rt) {
  PaintState& ps = paint::own(rt);
  ps.sticky_nodes.valid = false;
  ps.cache_roots.valid = false;
  // The last build's subtree sizes are of the table before.
  ps.reuse.recorded = false;
  ps.ids_compacted = true;
}

void renumber(Core& rt, std::span<const Node> old, std::span<const size_t> dropped) {
  PaintState& ps = paint::own(rt);
  ps.paint_index.clear();
  for (size_t j = 0; j < rt.nodes.size(); ++j)
    ps.paint_index[rt.nodes[j].id] = uint32_t(j);
  if (!ps.node_caches.empty())
    for (const size_t i : dropped)
      ps.node_caches.erase(old[i].id);
  scroll::prune::retain_keyed_state(ps.line_scrolls, rt.nodes);
  ps.any_raised =
      std::any_of(rt.nodes.begin(), rt.nodes.end(), [](const Node& n) { return n.raised; });
}

}  // namespace quon::runtime::paint
