// The commit driver: one commit per dirty frame, choosing the path of its front half and
// handing the result to apply exactly once.
#include <utility>

#include "quon/element/color.h"
#include "quon/element/scroll_bars.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/measurement.h"
#include "quon/runtime/commit/read_keys.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::runtime {

bool Core::remount_wanted(const Tx& tx) const {
  return !turn_state.relayout && !tx.reset_motion && commit_state.rows_settled &&
         scale == apply_state.applied_scale &&
         commit_state.committed_srgb == paint_state.srgb_blending && remount_allowed();
}

void Core::commit(const Tx& tx, const ViewFn& view) {
  commit_state.focus_at_commit = input_state.focus;
  // Taken before the table changes: the ranges are named by the nodes that hold them now.
  std::vector<commit::SelectionRange> selection = current_selection();
  std::optional<commit::CommitRecord> fast;
  {
    // Views and rows are built under the window's blending and scroll-bar style.
    const theme::Scope blend(paint_state.srgb_blending);
    const scroll_bars::Scope bars(
        scroll_bars::Style{host_state.scroll_bar_style[0], host_state.scroll_bar_style[1]});
    const bool remount = remount_wanted(tx);
    commit::Measurement m = measurement();
    if (turn_state.relayout && !turn_state.dirty && !nodes.empty()) {
      m.reads = commit_state.kept_reads;
      m.reported.flag = commit_state.reported.flag;
      fast = layout_pass(std::move(m));
      if (!fast) fast = commit_front(measurement(), tx, 0, view);
    } else if (remount) {
      m.reads = commit_state.kept_reads;
      m.reported.flag = commit_state.reported.flag;
      auto r = remount_virtuals(std::move(m));
      if (auto* record = std::get_if<commit::CommitRecord>(&r)) {
        ++commit_state.remounts;
        fast = std::move(*record);
      } else {
        const bool retry = std::get<commit::Refusal>(r) == commit::Refusal::Retry;
        fast = commit_front(measurement(), tx, retry ? 1 : 0, view);
      }
    } else {
      fast = commit_front(std::move(m), tx, 0, view);
    }
  }
  commit::CommitRecord record = std::move(*fast);
  record.selection = std::move(selection);

  // Apply reads the ids of the new list; every path leaves the index describing it.
  // A leaving node keeps its id in the index only where no new node has it.
  const size_t fresh = record.nodes.size() - record.leaving;
  commit::flatten::rebuild_id_index(commit_state.id_index, std::span(record.nodes).first(fresh));
  for (size_t i = fresh; i < record.nodes.size(); ++i)
    commit_state.id_index.emplace(record.nodes[i].id, uint32_t(i));
  commit_state.live_nodes = record.nodes.size() - record.leaving;
  layout_read::retain_read_keys(turn_state.seen_rects, record.reads);
  commit_state.kept_reads = record.reads;
  apply(std::move(record), tx);
  apply_state.keep_on_course = false;
  commit_state.committed_srgb = paint_state.srgb_blending;
  commit::virtual_rows::note_mounted(commit_state.virtual_lists);
  memo.keep_since(memo.generation);
  turn_state.dirty = false;
  turn_state.relayout = false;
}

}  // namespace quon::runtime
