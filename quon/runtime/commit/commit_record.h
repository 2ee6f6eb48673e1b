// What one commit's front half hands to apply: the same record whichever path (full, remount or
// layout-only) produced it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quon/element/memo.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/layout_store.h"
#include "quon/runtime/frame/layout_read.h"
#include "quon/runtime/types.h"

namespace quon::runtime::commit {

// A range of the current text selection inside one node, named by key path so that it survives
// the table being replaced.
struct SelectionRange {
  std::string key_path;
  uint32_t start = 0, end = 0;  // byte offsets
};

// The values the view build reports for the back half to store.
struct Reported {
  float value = 0;
  bool reduced_motion = false;
  bool flag = false;
};

struct CommitRecord {
  LayoutStore layout;
  std::vector<Node> nodes;  // parents before children
  std::vector<frame::ReadRecord> reads;
  std::vector<memo_reuse::ReusedSpan> reused;
  std::vector<flatten::Match> matches;
  std::vector<SelectionRange> selection;  // filled by the driver
  std::optional<std::vector<memo_reuse::PendingFlat>> memo_entries;
  Reported reported;
  // Leaving nodes carried over at the end of `nodes` by the layout-only path; they own no
  // layout slot and are not new.
  size_t leaving = 0;
  // The id index already describes `nodes` (flatten left it so).
  bool index_in_step = false;
};

}  // namespace quon::runtime::commit
