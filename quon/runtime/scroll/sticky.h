// What the runtime's own parts ask of sticky placement: a node's sticky setting and where a
// node is shown once scroll offsets are applied.
#pragma once

#include <cstdint>
#include <span>

#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/sticky_spec.h"
#include "quon/runtime/types.h"

namespace quon::runtime::scroll::sticky {

// The node's own sticky setting; kept entries that override it come with the scrolling code.
Spec spec_for(std::span<const Node> nodes, uint32_t index);

// The node's absolute laid-out rectangle moved by the scroll offsets of the scroll viewports
// above it (points). Anchored nodes already hold their anchored place in the layout.
Box anchored_target(std::span<const Node> nodes, const NodeMap<ScrollState>& scrolls,
                    uint32_t index, float viewport_w, float viewport_h);

}  // namespace quon::runtime::scroll::sticky
