// The selection that virtual lists hold for rows that are not mounted: the selectable text of
// such a row is gathered from the row built once, without mounting it, so that a selection
// reaching into the row survives the row leaving the node table. Also the stored form of a
// selection end inside a row, and clearing the selection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/element/el.h"
#include "quon/element/handlers.h"
#include "quon/element/text_spec.h"
#include "quon/element/virtual_list.h"
#include "quon/runtime/selection/text_selection.h"
#include "quon/runtime/types.h"

namespace quon::runtime::selection {
struct SelectionState;
}  // namespace quon::runtime::selection

namespace quon::runtime::selection::virtual_selection {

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

// A copy handler found in a held row, under the key path its element has when mounted.
using CopyHandler = std::pair<std::string, el::handler_set::Copy>;

// What one list holds for the selection: the rows that hold an end (`held_row_keys`, kept
// whether or not the row is mounted) and the pieces and copy handlers of those rows that lie
// outside the mounted window.
struct HeldSelection {
  std::vector<std::string> held_row_keys;
  std::vector<OffscreenText> held_pieces;
  std::vector<CopyHandler> copy_handlers;
};

// A selection end inside a row of a virtual list.
struct VirtualEnd {
  std::string list_path;
  std::string row_key;
  std::string path_in_row;  // empty for the row element itself
  uint64_t row_index = 0;   // when stored; used once the list no longer knows the key
  uint64_t offset = 0;
  // The key path the end's element has while its row is mounted.
  std::string full_path() const;
  friend bool operator==(const VirtualEnd&, const VirtualEnd&) = default;
};

// Appends one piece per selectable text of the row element, in document order: a text that is
// flagged selectable or lies below a selection scope (one of the row's elements, or the list's
// `list_scope`), not concealed and not a text input. A hidden element gives neither pieces nor
// copy handlers, nor does anything below it; with `no_select` the row gives nothing.
void collect_virtual_row_selection(const El& row, std::string_view list_path,
                                   std::string_view row_key, uint64_t row_index,
                                   const std::optional<std::string>& list_scope, bool no_select,
                                   std::vector<OffscreenText>& pieces,
                                   std::vector<CopyHandler>& copy_handlers);

// Whether the row with that key holds a selection end.
bool holds_row(const HeldSelection& held, std::string_view row_key);
bool has_row_pieces(const std::vector<OffscreenText>& pieces, std::string_view row_key);
std::vector<const OffscreenText*> pieces_of_row(const std::vector<OffscreenText>& pieces,
                                                std::string_view row_key);
// The pieces a selection request's key names: by their full path, byte for byte, or as a
// flight key names an element.
std::vector<const OffscreenText*> pieces_matching_key(const std::vector<OffscreenText>& pieces,
                                                      std::string_view key);

// The most bytes a selection's text gathers, and the most unmounted rows one gathering builds.
inline constexpr uint64_t kTextCap = 4'194'304;
inline constexpr uint64_t kRowCap = 10'000;

// Appends the separator, when given, and the piece to `text` without passing `cap` bytes or
// ending inside a character; true once the cap is reached (nothing more fits).
bool push_capped(std::string& text, std::string_view piece, std::optional<char32_t> separator,
                 uint64_t cap);

// The selected part [start, end) of a held piece, its path relative to `root` when given.
selection::SelectedText offscreen_piece(const OffscreenText& piece, uint64_t start, uint64_t end,
                                        std::optional<std::string_view> root);

// Whether a request's key names the row: the key is the row key, begins with it and "/", or has
// a "/"-separated segment equal to it. The index must be below the row count.
bool row_named_by_key(const element::VirtualList& list, uint64_t row, std::string_view key);
// The rows outside the mounted window that the key names, in row order.
std::vector<uint64_t> rows_named_by_key(const element::VirtualList& list, std::string_view key);

// Drops the selection: both ends and their virtual forms, the row signatures and the drag.
// The lists' held rows go at the next `sync_virtual_ends`.
void clear_held(selection::SelectionState& state);

// The node and its ancestors through the table's parent links, nearest first; empty for none.
std::vector<uint32_t> ancestor_chain(std::optional<uint32_t> start, std::span<const Node> nodes);

}  // namespace quon::runtime::selection::virtual_selection
