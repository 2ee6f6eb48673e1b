// What paint keeps about the node table a commit installs.
#include "quon/runtime/paint/installed.h"

#include <algorithm>
#include <vector>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::runtime::paint {

void forget_last_table(Core& rt) {
  PaintState& ps = paint::own(rt);
  const apply::Summary& summary = rt.apply_state.summary;
  if (summary.layer_caches_used) {
    std::erase_if(ps.node_caches, [&](const auto& e) { return !rt.scene.contains(e.first); });
    std::erase_if(ps.retained_layers, [&](const auto& e) { return !rt.scene.contains(e.first); });
  } else {
    ps.node_caches.clear();
    ps.retained_layers.clear();
  }
  ps.painted = false;
  ps.any_raised = summary.raised_used;
}

void clear_modal_scope(Core& rt) {
  paint::own(rt).modal_node.reset();
  paint::own(rt).input_mask.assign(rt.nodes.size(), true);
}

void note_unseen_entry(Core& rt, const std::string& container, const std::string& key) {
  std::vector<std::string>& keys = paint::own(rt).unseen_presence[container];
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

}  // namespace quon::runtime::paint
