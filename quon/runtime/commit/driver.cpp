// The commit driver: one commit per dirty frame, choosing the path of its front half and
// handing the result to apply exactly once.
#include <algorithm>
#include <utility>

#include "quon/element/color.h"
#include "quon/element/scroll_bars.h"
#include "quon/instrument/budget.h"
#include "quon/runtime/apply/apply.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/measurement.h"
#include "quon/runtime/commit/memo_reuse.h"
#include "quon/runtime/commit/node_checks.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/seen_rects.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::commit {

void add_causes(Core& rt, frame::Cause causes) {
  commit::own(rt).commit_causes |= causes;
}

void drop_reused_spans(Core& rt) {
  commit::own(rt).reused_spans.clear();
}

bool remount_wanted(const Core& rt, const Tx& tx) {
  return !rt.turn_state.relayout && !tx.reset_motion && rt.commit_state.rows_settled &&
         rt.scale == rt.apply_state.applied_scale &&
         rt.commit_state.committed_srgb == rt.paint_state.srgb_blending && remount_allowed(rt);
}

namespace {

namespace ti = instrument;

// The commit's own time for the interaction tracker and, with a budget set, the warning of an
// outermost commit over it.
class CommitTiming {
 public:
  explicit CommitTiming(const Core& rt) : rt_(rt), budget_(ti::budget::budget()) {
    if (budget_) ti::budget::commit_started();
    if (budget_ || ti::phases_slot().capturing) start_ = std::chrono::steady_clock::now();
  }
  ~CommitTiming() {
    if (!start_) return;
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - *start_).count();
    ti::add(ti::kCommit, ms);
    if (budget_)
      ti::budget::commit_ended(ms, uint16_t(rt_.commit_state.commit_causes), *budget_, now);
  }
  CommitTiming(const CommitTiming&) = delete;
  CommitTiming& operator=(const CommitTiming&) = delete;

 private:
  const Core& rt_;
  std::optional<double> budget_;
  std::optional<ti::Instant> start_;
};

}  // namespace

void run(Core& rt, const Tx& tx, StatesRef rows, const ViewFn& view) {
  commit::own(rt).row_states = rows;
  const CommitTiming timing(rt);
  commit::own(rt).focus_at_commit = rt.input_state.focus;
  // Only a plain front half starts from the index the last commit left; a table compacted
  // since then has another size.
  const auto in_place = std::exchange(commit::own(rt).index_in_place, {});
  const bool in_step = in_place.generation == rt.generation && in_place.size == rt.nodes.size();
  // Taken before the table changes: the ranges are named by the nodes that hold them now.
  std::vector<commit::SelectionRange> selection = runtime::selection::current_selection(rt);
  std::optional<commit::CommitRecord> fast;
  {
    // Views and rows are built under the window's blending and scroll-bar style.
    const theme::Scope blend(rt.paint_state.srgb_blending);
    const scroll_bars::Scope bars(rt.host_state.scroll_bar_style, rt.host_state.scroll_bar_host.id);
    const bool remount = remount_wanted(rt, tx);
    commit::Measurement m = measurement(rt);
    if (rt.turn_state.relayout && !rt.turn_state.dirty && !rt.nodes.empty()) {
      m.reads = rt.commit_state.kept_reads;
      m.reported.flag = rt.commit_state.reported.flag;
      {
        const ti::PhaseTimer layout(ti::kLayout);
        fast = layout_pass(rt, std::move(m));
      }
      if (!fast) fast = commit::front(rt, measurement(rt), tx, 0, view);
    } else if (remount) {
      m.reads = rt.commit_state.kept_reads;
      m.reported.flag = rt.commit_state.reported.flag;
      auto r = [&] {
        const ti::PhaseTimer remount_time(ti::kView);
        return remount_virtuals(rt, std::move(m));
      }();
      if (auto* record = std::get_if<commit::CommitRecord>(&r)) {
        ++commit::own(rt).remounts;
        fast = std::move(*record);
      } else {
        const bool retry = std::get<commit::Refusal>(r) == commit::Refusal::Retry;
        fast = commit::front(rt, measurement(rt), tx, retry ? 1 : 0, view);
      }
    } else {
      if (in_step) m.ids_in_place = std::min(in_place.live, rt.nodes.size());
      fast = commit::front(rt, std::move(m), tx, 0, view);
    }
  }
  commit::CommitRecord record = std::move(*fast);
  record.selection = std::move(selection);

  // Apply reads the ids of the new list; every path leaves the index describing it.
  // A leaving node keeps its id in the index only where no new node has it.
  const size_t fresh = record.nodes.size() - record.leaving;
  if (!record.index_in_step || record.leaving != 0)
    commit::flatten::update_id_index(commit::own(rt).id_index, rt.nodes,
                                     std::span(record.nodes).first(fresh));
  for (size_t i = fresh; i < record.nodes.size(); ++i)
    commit::own(rt).id_index.emplace(record.nodes[i].id, uint32_t(i));
  commit::own(rt).live_nodes = record.nodes.size() - record.leaving;
  frame::keep_read_rects(rt, record.reads);
  commit::own(rt).kept_reads = record.reads;
  // Apply installs the records where the front half put them, so the spans name the new table.
  if (rt.turn_state.tracker) {
    commit::own(rt).reused_spans.clear();  // this commit's
    for (const commit::memo_reuse::ReusedSpan& s : record.reused)
      if (s.flags & commit::memo_reuse::kFromMemo)
        commit::own(rt).reused_spans.emplace_back(s.new_start, s.len);
  }
  // Apply decides focus between the two tables first and moves it once the new one is installed.
  commit::own(rt).focus_decided = true;
  {
    const ti::PhaseTimer apply_time(ti::kApply);
    apply::run(rt, std::move(record), tx);
  }
  // The selection follows its ends to the new table, or is dropped.
  runtime::selection::after_commit(rt);
  runtime::selection::publish_ranges(rt);
  // The input method's caret follows the focus apply settled, on the installed table.
  frame::track_caret(rt);
  commit::retain_input_states(commit::own(rt).histories, rt.nodes, rt.input_state.kept_inputs);
  commit::own(rt).index_in_place = {fresh, rt.nodes.size(), rt.generation};
  apply::release_on_course(rt);
  commit::own(rt).committed_srgb = rt.paint_state.srgb_blending;
  commit::virtual_rows::note_mounted(commit::own(rt).virtual_lists);
  rt.memo.keep_since(rt.memo.generation);
  frame::changes_committed(rt);
}

}  // namespace quon::runtime::commit
