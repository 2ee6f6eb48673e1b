// The layout of a content-sized window.
#include "quon/runtime/commit/content_height.h"

#include <utility>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/memo_reuse.h"

namespace quon::runtime::commit {

void size_to_content(Core& rt) {
  commit::own(rt).content_height = true;
}

float content_height(Core& rt, StatesRef states, const ViewFn& view) {
  CommitState& cs = commit::own(rt);
  cs.row_states = states;
  const bool content_was = cs.content_height, settled = cs.rows_settled;
  cs.content_height = true;
  CommitRecord record = commit::front(rt, commit::measurement(rt), Tx{}, 0, view);
  cs.content_height = content_was;
  cs.rows_settled = settled;
  const float h = record.nodes.empty() ? rt.viewport[1]
                                       : record.nodes.front().abs.y1 - record.nodes.front().abs.y0;
  memo_reuse::restore_moved_nodes(rt.nodes, record.nodes, record.reused, record.matches);
  flatten::rebuild_id_index(cs.id_index, rt.nodes);
  record.nodes.clear();
  rt.spare_nodes = std::move(record.nodes);
  rt.layout = std::move(record.layout);
  return h;
}

}  // namespace quon::runtime::commit
