// Questions about the keyboard focus that painting asks of the node table.
#pragma once

#include <cstdint>
#include <span>

#include "quon/runtime/types.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input::focus {

// The node's role groups focusable items: "list", "tree", "grid", "menu" or "listbox".
bool is_group_role(std::span<const Node> nodes, uint32_t index);

// Whether the visible keyboard focus covers the node: it is the focused element, or lies inside
// it with no other focusable element in between.
bool ring_covers(const Core& rt, uint32_t index);

}  // namespace quon::runtime::input::focus
