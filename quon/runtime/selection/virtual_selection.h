// The selection that a virtual list holds for rows that are not mounted: the selectable text of
// such a row is gathered from the row built once, without mounting it, so that a selection
// reaching into the row survives the row leaving the node table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/el.h"
#include "quon/element/text_spec.h"

namespace quon::runtime::virtual_selection {

// One selectable text element of a row that is not mounted.
struct OffscreenText {
  TextSpec text;  // a copy with its case transform applied: the text as shown
  std::string list_path;
  std::string row_key;
  std::string path_in_row;  // below the row, "/"-joined; empty for the row element itself
  std::string full_path;    // the key path the element has when the row is mounted
  std::optional<std::string> key;
  std::optional<std::string> scope_path;  // the nearest selection scope, in the row or above it
  uint64_t row_index = 0;
  uint64_t ordinal = 0;     // among the pieces of one collection of its row
  bool tab_before = false;  // joined to the previous piece of its row by a tab, not a newline
};

// What one list holds for the selection. The selection names the rows (`row_keys`) and the
// commit sets the scope and gathers the pieces of those rows that lie outside the window.
struct HeldSelection {
  std::vector<std::string> row_keys;
  std::optional<std::string> scope;  // the selection scope that encloses the list
  std::vector<OffscreenText> pieces;
  std::optional<size_t> end_piece;  // the piece that holds the selection end held off screen
};

// Whether the row with that key takes part in the selection.
bool holds_row(const HeldSelection& held, std::string_view row_key);

// Appends one piece per selectable text of the row element (document order): a text with a
// selection scope (its own, an ancestor's in the row, or the list's), not concealed and not a
// text input. Nothing when `no_select` is set (the rows take no part in the selection). A piece
// whose full path is `held_end`, or the row's first piece when `held_end` names the row itself,
// becomes the held end.
void collect_virtual_row_selection(const El& row, std::string_view list_path,
                                   std::string_view row_key, uint64_t row_index,
                                   const std::optional<std::string>& held_end, bool no_select,
                                   HeldSelection& held);

}  // namespace quon::runtime::virtual_selection
