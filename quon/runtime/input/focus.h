// Keyboard focus over the installed node table: which nodes can take it, the Tab order, and the
// one place where focus moves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::focus {

// The first node with the key path that is not leaving and that the scene holds together with
// every ancestor.
std::optional<uint32_t> node_by_key(const Core& rt, std::string_view key);

// Whether the node can hold focus now: it and its ancestors are shown, it is enabled, inside
// the modal scope, not leaving, and placed with a width and a height.
bool is_focusable(const Core& rt, uint32_t index);

// Whether Tab visits the kind of node at all: a focusable focus part or an input that handles
// its first event.
bool tab_stop(const Core& rt, uint32_t index);

// The nodes Tab visits, by (tab index, table order).
std::vector<uint32_t> tab_order(const Core& rt);

// Moves focus to the key (or clears it) and tells the text editors; `keyboard` is kept as
// whether focus was last moved from the keyboard.
void set_focus(Core& rt, std::optional<std::string> key, bool keyboard);

}  // namespace quon::runtime::focus
