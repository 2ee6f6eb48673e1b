// The rows of each virtual list that its scroll view shows, reported to the list's visible-rows
// callback once per change, with at most one report per list waiting in the queue.
#include <algorithm>

#include "quon/element/handlers.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/notes.h"
#include "quon/runtime/input/queue.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::selection {

bool update_virtual_windows(Core& rt) {
  const commit::VirtualLists& lists = rt.commit_state.virtual_lists;
  if (lists.empty() || rt.nodes.empty()) return false;
  bool queued = false;
  for (uint32_t n = 0; n < rt.nodes.size(); ++n) {
    const Node& node = rt.nodes[n];
    if (!node.handlers || !node.handlers->on_visible_rows) continue;
    if (rt.in_exiting_subtree(n)) continue;
    const auto it = lists.find(node.key_path);
    if (it == lists.end()) continue;
    const VirtualList& list = it->second;
    bool pinned = false;
    float offset = 0;
    if (const auto view = rt.path_ids.path_ids.find(list.viewport_path);
        view != rt.path_ids.path_ids.end()) {
      if (const scroll::ScrollState* s = scroll::scroll_state(rt, view->second)) {
        pinned = s->pinned;
        offset = std::max(float(s->offset_y) - list.list_top, 0.0f);
      }
    }
    const std::pair<uint64_t, uint64_t> window = list.visible_range(pinned, offset);
    if (!commit::note_visible_rows(rt, node.key_path, window)) continue;
    input::queue_visible_range(rt, node.key_path, window.first, window.second);
    queued = true;
  }
  return queued;
}

}  // namespace quon::runtime::selection
