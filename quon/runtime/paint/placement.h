// What the paint build records per painted node, indexed like the node table, for hit tests,
// clip queries and element queries until the next paint.
#pragma once

#include <cstdint>
#include <vector>

#include "quon/runtime/paint/pixel_snap.h"
#include "quon/runtime/types.h"

namespace quon::runtime::paint {

struct Placement {
  Box clip = kUnboundedBox;  // device pixels
  float opacity = 1;         // as painted
  uint32_t turn_slot = 0;    // 0: not turned, else 1 + the index in the turn table
  friend bool operator==(const Placement&, const Placement&) = default;
};

// One entry of the paint-time hit list, walked from the last entry backwards.
// The node index is where the element was at paint time; the id names it after the table changes.
struct Hit {
  uint32_t node = 0;
  NodeId id = 0;
  Box rect;  // points
  friend bool operator==(const Hit&, const Hit&) = default;
};

}  // namespace quon::runtime::paint
