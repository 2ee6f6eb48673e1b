// The commit driver: one commit per dirty frame, choosing the path of its front half and
// handing the result to apply exactly once.
#include <utility>

#include "quon/element/color.h"
#include "quon/element/scroll_bars.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/measurement.h"
#include "quon/runtime/commit/read_keys.h"
#include "quon/runtime/core.h"

namespace quon::runtime {

bool Core::remount_wanted(const Tx& tx) const {
  return !relayout && !tx.reset_motion && rows_settled && scale == applied_scale &&
         committed_srgb == srgb_blending && remount_allowed();
}

void Core::commit(const Tx& tx, const ViewFn& view) {
  focus_at_commit = focus;
  // Taken before the table changes: the ranges are named by the nodes that hold them now.
  std::vector<commit::SelectionRange> selection = current_selection();
  std::optional<commit::CommitRecord> fast;
  {
    // Views and rows are built under the window's blending and scroll-bar style.
    const theme::Scope blend(srgb_blending);
    const scroll_bars::Scope bars(scroll_bars::Style{scroll_bar_style[0], scroll_bar_style[1]});
    const bool remount = remount_wanted(tx);
    commit::Measurement m = measurement();
    if (relayout && !dirty && !nodes.empty()) {
      m.reads = kept_reads;
      m.reported.flag = reported.flag;
      fast = layout_pass(std::move(m));
      if (!fast) fast = commit_front(measurement(), tx, 0, view);
    } else if (remount) {
      m.reads = kept_reads;
      m.reported.flag = reported.flag;
      auto r = remount_virtuals(std::move(m));
      if (auto* record = std::get_if<commit::CommitRecord>(&r)) {
        ++remounts;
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
  commit::flatten::rebuild_id_index(id_index, std::span(record.nodes).first(fresh));
  for (size_t i = fresh; i < record.nodes.size(); ++i)
    id_index.emplace(record.nodes[i].id, uint32_t(i));
  live_nodes = record.nodes.size() - record.leaving;
  layout_read::retain_read_keys(seen_rects, record.reads);
  kept_reads = record.reads;
  apply(std::move(record), tx);
  keep_on_course = false;
  committed_srgb = srgb_blending;
  commit::virtual_rows::note_mounted(virtual_lists);
  memo.keep_since(memo.generation);
  dirty = false;
  relayout = false;
}

}  // namespace quon::runtime
