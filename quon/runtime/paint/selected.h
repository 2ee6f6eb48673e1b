// The selected text paint draws: byte ranges by text node id, as the selection stage last
// published them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::runtime::paint {

inline void show_selection(Core& rt,
                           std::vector<std::pair<NodeId, std::pair<uint32_t, uint32_t>>> ranges) {
  paint::own(rt).selection_ranges = std::move(ranges);
}

}  // namespace quon::runtime::paint
