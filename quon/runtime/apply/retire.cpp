// Retiring the old table: an old node whose element is gone either vanishes at once or plays
// its exit, and then stays in the table after the new nodes as a leaving node until the scene
// lets it go, so that paint, hit testing and the next commit still see it.
#include <algorithm>

#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/table_upkeep.h"
#include "quon/runtime/input/hover.h"

namespace quon::runtime::apply {

void Pass::retire_old_nodes() {
  std::vector<Node>& old = rt_.nodes;
  if (all_stay_) {
    // Placeholders of moved records own nothing, so the whole table can go; the storage stays,
    // and the placeholders of the table flatten passed are kept for the next one to refill.
    if (!commit::keep_passed_placeholders(rt_, old)) old.clear();
    return;
  }

  // Its placeholders are not kept: the next walk over the old table builds its own.
  commit::forget_passed_placeholders(rt_);
  std::vector<NodeId>& ids = scratch_.old_ids;
  ids.clear();
  for (const Node& n : old)
    ids.push_back(n.id);
  std::vector<Node> taken = std::move(old);
  old = {};
  for (uint32_t oi = 0; oi < taken.size(); ++oi) {
    Node& o = taken[oi];
    if (o.moved_out != 0 || rt_.commit_state.id_index.contains(o.id)) continue;
    if (!rt_.scene.contains(o.id)) {
      input::forget_dropped(rt_, o, fresh_);
      continue;
    }
    exit_gone(o, oi);

    std::optional<uint32_t> parent;
    if (o.parent && *o.parent < ids.size()) {
      if (const auto it = rt_.commit_state.id_index.find(ids[*o.parent]);
          it != rt_.commit_state.id_index.end())
        parent = it->second;
    }
    o.parent = parent;
    keep_leaving(o);
    commit::index_leaving(rt_, o.id, uint32_t(fresh_.size()));
    fresh_.push_back(std::move(o));
  }
  taken.clear();
  old = std::move(taken);
}

void Pass::exit_gone(Node& o, uint32_t oi) {
  quon::motion::Scene& scene = rt_.scene;
  const std::vector<NodeId>& ids = scratch_.old_ids;
  std::optional<NodeId> parent;
  if (o.parent && *o.parent < ids.size()) parent = ids[*o.parent];
  std::optional<uint32_t> stays;  // the parent's index among the new nodes proper
  if (parent) {
    if (const auto it = rt_.commit_state.id_index.find(*parent);
        it != rt_.commit_state.id_index.end() && it->second < live_)
      stays = it->second;
  }
  // A node whose parent leaves too goes with the parent's subtree.
  if (parent && !stays) {
    if (!tx_.reset_motion && on_arrivals(o.id)) scene.remove(o.id);
    return;
  }
  if (tx_.reset_motion) {
    scene.unmount(o.id);
    return;
  }
  const bool leaving = scene.leaving(o.id);
  const bool parent_still = stays && fresh_[*stays].no_motion != 0;
  if ((no_motion_ || parent_still) && !leaving) {
    scene.unmount(o.id);
    return;
  }
  // Nobody saw it in the last frame, so it vanishes without an exit.
  if (scratch_.old_unseen.size() > oi && scratch_.old_unseen[oi] != 0) {
    scene.unmount(o.id);
    return;
  }
  scene.remove(o.id);
}

}  // namespace quon::runtime::apply
