// The selection stage's record: the one text selection of the runtime, named by key paths so
// that it outlives the node table it was made on, what each listening element was last told,
// the key of the last reconcile and the cached snapshot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "quon/runtime/selection/text_selection.h"
#include "quon/runtime/selection/virtual_selection.h"

namespace quon::runtime::selection {

// The last press on selectable static text, for counting clicks.
struct ClickRecord {
  std::string path;
  double time = 0;
  float x = 0, y = 0;
  uint8_t count = 1;
};

struct SelectionState {
  std::string anchor_text;  // the anchor element's whole text when the anchor was set
  std::optional<std::string> anchor_path;  // none: no selection
  // The focus element's key path and text; none when the focus lies in the anchor's element.
  std::optional<std::pair<std::string, std::string>> focus;
  std::optional<selection::virtual_selection::VirtualEnd> anchor_virtual;
  std::optional<selection::virtual_selection::VirtualEnd> focus_virtual;
  std::optional<ClickRecord> click;
  std::optional<std::string> remembered_scope;  // survives clearing; select-all reads it
  std::unordered_map<std::string, uint64_t> row_signatures;
  uint64_t anchor_offset = 0;
  uint64_t focus_offset = 0;
  uint64_t span_signature = 0;
  std::pair<uint64_t, uint64_t> anchor_unit{0, 0};
  bool dragging = false;
  bool shift = false;
  uint8_t granularity = 0;  // 0 character, 1 word, 2 line
};

// What identifies one state of the selection on one node table.
struct SelectionKey {
  std::optional<std::string> anchor_path;
  uint64_t anchor_offset = 0;
  uint64_t focus_offset = 0;
  std::optional<std::string> focus_path;
  bool dragging = false;
  uint64_t commits = 0;
  friend bool operator==(const SelectionKey&, const SelectionKey&) = default;
};

using Shared = std::shared_ptr<const TextSelection>;

struct SelectionStage {
  SelectionState state;
  // What each virtual list holds for the selection, by list key path: the selection names the
  // rows, and the commit collects the text of those outside the mounted window.
  std::unordered_map<std::string, virtual_selection::HeldSelection> held_selections;
  // By the key path of an element with a selection-change handler: what it was last told.
  std::unordered_map<std::string, Shared> changes;
  std::optional<SelectionKey> reconcile_key;
  std::optional<SelectionKey> painted_key;  // of the ranges last given to painting
  struct Snapshot {
    std::optional<SelectionKey> key;
    Shared value;
    bool building = false;  // guards against a build that reads the snapshot again
  };
  mutable Snapshot snapshot;
};

}  // namespace quon::runtime::selection
