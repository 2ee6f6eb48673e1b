// The commit driver's own record: the flattening state, virtual lists and what they hold
// off screen, the layout reads kept between commits and the driver's counters.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quon/edit/text_edit.h"
#include "quon/element/states.h"
#include "quon/runtime/commit/commit_record.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/measurement.h"
#include "quon/runtime/frame/flags.h"
#include "quon/runtime/frame/layout_read.h"
#include "quon/runtime/types.h"

namespace quon::runtime::commit {

struct CommitState {
  frame::Cause commit_causes = frame::Cause::None;
  NodeMap<uint32_t> id_index;  // ids to indices of the table being built or installed
  commit::flatten::State flatten_state;
  StatesRef row_states;  // the application state row sources read; set before each commit
  commit::VirtualLists virtual_lists;
  std::unordered_set<std::string> unmounted_rows;  // "{list}/{row key}" left in the last commit
  // Input states of rows outside their lists' windows in the last commit, by key path.
  commit::HeldInputs unmounted_inputs;
  std::optional<bool> committed_srgb;  // the blending the last commit was built under
  std::optional<std::vector<std::string>> key_warnings;  // collects instead of printing
  std::vector<frame::ReadRecord> kept_reads;
  commit::Reported reported;
  std::optional<std::string> focus_at_commit;
  // Set by the driver for one apply, which then chooses the focus between the old and the new
  // table and moves to it once the new one is installed.
  bool focus_decided = false;
  size_t live_nodes = 0;  // new nodes of the installed table; leaving ones follow
  // What the last commit left the id index mapping to their own places: the first `live`
  // records of the table installed with `size` records at generation `generation`. Taken by
  // the next commit; anything else that rebuilds the index or the table invalidates it.
  struct IndexInPlace {
    size_t live = 0, size = 0;
    uint64_t generation = 0;
  } index_in_place;
  // (first node index, count) of the runs that commits applied clean from memoised subtrees
  // since the last interaction report, while a tracker is attached.
  std::vector<std::pair<uint64_t, uint64_t>> reused_spans;
  // The text-editing histories that may outlive every editor holding them.
  std::vector<std::weak_ptr<edit::History>> histories;
  uint64_t front_passes = 0;  // passes run by front halves, repeats included
  uint64_t remounts = 0;      // commits the remount fast path produced
  bool rows_settled = false;
  bool content_height = false;
};

}  // namespace quon::runtime::commit
