// A node's scroll viewport settings as the scrolling code and the turn's request passes read
// them: whether it scrolls, on which axes, and whether it sticks to its end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "quon/runtime/types.h"

namespace quon::runtime::scroll {

enum Axis : uint8_t { kHorizontal = 0, kVertical = 1 };

bool is_viewport(const Node& n);
// Whether the node is a scroll viewport that scrolls on the axis.
bool scrolls_on(const Node& n, Axis axis);
bool sticks_to_end(const Node& n);
// The node itself when it scrolls on the axis, else its nearest ancestor that does.
std::optional<uint32_t> scroller_of(std::span<const Node> nodes, uint32_t index, Axis axis);

}  // namespace quon::runtime::scroll
