// Keyboard focus over the installed node table: which nodes can take it, the Tab order and the
// traversal targets computed from it, the default element, and the one place where focus
// moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quon/runtime/types.h"

namespace quon::edit {
class TextEdit;
}  // namespace quon::edit

namespace quon::element {
struct InputSpec;
}  // namespace quon::element

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input::focus {

// The first node with the key path that is not leaving and that the scene holds together with
// every ancestor.
std::optional<uint32_t> node_by_key(const Core& rt, std::string_view key);
// node_by_key as the table's key index answers it, which is the first node with the key path
// in table order too; none where the index does not answer (a scan may still find the node).
std::optional<uint32_t> indexed_live_node(const Core& rt, std::string_view key);

// Whether the node can hold focus now, asked in this order: its ancestors are shown, it is
// enabled, inside the modal scope, not leaving, and itself shown with a width and a height.
bool is_focusable(const Core& rt, uint32_t index);

// Whether the input edits text: it has an editor accessor (the binding to the edit kept in the
// application's state) or is marked bound to the application. Typing, the Tab order, focus and
// the accessibility tree all ask this.
bool editable(const element::InputSpec& input);
// A node with an editable input.
bool editable(const Node& n);

// Whether the kind of node wants focus at all: a focusable focus part or an editable input.
bool tab_stop(const Core& rt, uint32_t index);

// The nearest ancestor (not the node itself) whose focus part is a group.
std::optional<uint32_t> nearest_group(std::span<const Node> nodes, uint32_t index);

// A Tab candidate whose nearest group is `group`.
bool group_member_of(const Core& rt, uint32_t index, uint32_t group);

// The nodes Tab visits: one stop per group (its focused member, else its first preferred one,
// else its first), ordered by (effective tab index, table order) where 0 sorts last.
std::vector<uint32_t> tab_order(const Core& rt);

// Whether arrow keys move focus among the node's siblings: a link of its text holds focus, it
// has a highlight, or its group's role is a list, tree, grid, menu or listbox.
bool in_arrow_group(const Core& rt, uint32_t index);

// Keeps the stops reachable without full keyboard access: inputs, elements with a key
// handler, and members of list, tree, grid and listbox groups (not menus).
void keyboard_access_filter(const Core& rt, std::vector<uint32_t>& order);

// The item typing `text` selects in the list: found and its position, or (false, size).
struct TypeAhead {
  bool found = false;
  size_t position = 0;
  friend bool operator==(const TypeAhead&, const TypeAhead&) = default;
};
TypeAhead type_ahead(Core& rt, std::span<const uint32_t> list, size_t current,
                     std::string_view text);

// The item PageDown (`forward`) or PageUp moves to: the furthest that still fits in one
// viewport height with the current one, at least one step. None for a position outside the
// list.
std::optional<size_t> page_target(const Core& rt, std::span<const uint32_t> list, size_t current,
                                  bool forward);

// Tells one text model whether it has focus; true when the model changed. An input not bound
// to the application only keeps the flag; a bound one that loses focus drops its composition.
bool sync_input_focus(edit::TextEdit& edit, bool bound, bool focused);

// Moves focus to the key (or clears it) with the ring flag: the losing element hears of it,
// every live and kept input is re-synced. True when an input changed or the losing element's
// handler took the notice.
bool set_focus(Core& rt, std::optional<std::string> key, bool ring);
// The same, where only the listed records of the table (ascending) may hold an input.
bool set_focus(Core& rt, std::optional<std::string> key, bool ring,
               std::span<const uint32_t> inputs);

// Gives the playground a copy of the focused key and sets its focus flag; a change of the flag
// rebuilds the window.
void restore_focus_key(Core& rt, bool focused);

// Drops focus with the ring on, and the playground's focus flag with it.
void clear_focus(Core& rt);

// While the open playground routes a key to its stage, a focus outside the stage is set aside
// (taken without any focus change) and put back after, unless the routing focused something.
std::optional<std::string> set_aside(Core& rt);
void put_back(Core& rt, std::optional<std::string> key);

// The key path of the playground's filter field (own key "playground-filter"), if mounted.
std::optional<std::string> playground_filter_key(const Core& rt);

// Presses the topmost default element with a press handler; true when there is one. An
// automatic repeat of the key answers true without pressing.
bool press_default(Core& rt, Tx& fx);

}  // namespace quon::runtime::input::focus
