// The open playground's keys: what a key press means in the focus zone (moving through the
// sidebar's rows, opening and closing groups, firing a trigger, choosing a variant, moving the
// focus between the list, the stage and the side column), and the targets of the filter
// field's Down and Enter. Nothing here changes the playground; key routing carries the
// outcome out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quon/element/key_event.h"
#include "quon/playground/tree.h"
#include "quon/playground/view.h"
#include "quon/runtime/playground/keys.h"

namespace quon::playground {

using runtime::playground::KeyOutcome;

// What the key handling reads of the live playground.
struct KeyModel {
  bool open = false;
  RowSource source;                 // the filter, the collapsed groups and the names
  std::span<const tree::Row> rows;  // the sidebar's rows built from it
  uint32_t current = 0;
  std::optional<std::string_view> group_cursor;
  std::span<const TriggerEntry> triggers;  // the current entry's, 'r' first
  size_t variants = 0;                     // the current entry's variant names
};

// The key in the focus zone (0 the list or nothing, 1 the stage, 2 the side column).
KeyOutcome on_key(const KeyModel& model, const element::KeyEvent& key, uint8_t zone);

// The entry of the first entry row, if any.
std::optional<uint32_t> first_story_row(const RowSource& rows);
// None when no group is under the cursor and the current entry matches the filter; else the
// first entry in display order that matches.
std::optional<uint32_t> filter_enter_target(const RowSource& rows, uint32_t current,
                                            bool group_cursor);

}  // namespace quon::playground
