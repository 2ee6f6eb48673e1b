// What other stages note in the commit's record: the text-editing histories that outlive the
// editors holding them, and the rows each virtual list last reported to its callback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "quon/edit/text_edit.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"

namespace quon::runtime::commit {

// A focused input unmounted: its history stays on record for the editor that comes back.
inline void keep_history(Core& rt, const std::shared_ptr<edit::History>& history) {
  commit::own(rt).histories.push_back(history);
}

// The list's visible rows [first, end) are reported now; false, with nothing to report, when
// they were the last ones reported or the list is not known.
inline bool note_visible_rows(Core& rt, const std::string& list,
                              std::pair<uint64_t, uint64_t> rows) {
  const auto it = commit::own(rt).virtual_lists.find(list);
  if (it == commit::own(rt).virtual_lists.end() || it->second.reported == rows) return false;
  it->second.reported = rows;
  return true;
}

}  // namespace quon::runtime::commit
