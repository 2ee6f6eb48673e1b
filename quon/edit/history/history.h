// The undo history an edit shares with its copies: whole snapshots before and after each
// recorded change, runs of typing merged into one step, bounded in steps and estimated bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quon/edit/model/model.h"

namespace quon::edit::history {

inline constexpr size_t kMaxChanges = 128;
inline constexpr size_t kMaxBytes = 1'048'576;

// A model text the history keeps; zeroed when its last holder drops it.
struct SavedText {
  std::string text;
  explicit SavedText(std::string_view t) : text(t) {}
  SavedText(const SavedText&) = delete;
  SavedText& operator=(const SavedText&) = delete;
  ~SavedText();
};

struct Snapshot {
  std::vector<model::MarkRange> marks;
  std::vector<model::Block> blocks;
  std::vector<uint32_t> joined;
  std::shared_ptr<const SavedText> text;
  size_t anchor = 0;
  size_t caret = 0;

  std::string_view view() const { return text ? std::string_view(text->text) : ""; }
  // 48 per mark, 2 per block, 4 per join, 1 per text byte.
  size_t estimate() const;
  // Same text, marks, blocks (levels of list kinds only) and joins; the selection is not
  // compared.
  bool same_state(const Snapshot& other) const;
};

struct Change {
  Snapshot before;
  Snapshot after;
  size_t estimate() const { return before.estimate() + after.estimate(); }
};

struct History {
  std::deque<Change> undo;   // oldest first
  std::vector<Change> redo;  // most recently undone last
  size_t bytes = 0;
  bool group_open = false;

  void clear();
  // Records the change from `before` to `after` into a writable history: clears a stale
  // history, drops the redo list, merges typing into the open group, then trims.
  void record(Snapshot before, Snapshot after, bool coalesce);
};

}  // namespace quon::edit::history
