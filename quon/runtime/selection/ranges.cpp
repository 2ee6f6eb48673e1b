// The current selection named by key path, so that it outlives the node table it was made on.
#include <algorithm>
#include <tuple>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime {

// In document order: by the node's place in the installed table, then by offset. Ranges of
// nodes the table no longer holds are left out.
std::vector<commit::SelectionRange> selection::current_selection(const Core& rt) {
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> found;
  found.reserve(rt.paint_state.selection_ranges.size());
  for (const auto& [id, range] : rt.paint_state.selection_ranges) {
    const auto at = rt.commit_state.id_index.find(id);
    if (at == rt.commit_state.id_index.end() || at->second >= rt.nodes.size() ||
        rt.nodes[at->second].id != id)
      continue;
    found.emplace_back(at->second, range.first, range.second);
  }
  std::sort(found.begin(), found.end());
  std::vector<commit::SelectionRange> out;
  out.reserve(found.size());
  for (const auto& [index, start, end] : found)
    out.push_back({rt.nodes[index].key_path, start, end});
  return out;
}

}  // namespace quon::runtime
