// The input records the paint build makes beside the paint list, all in points and in paint
// order (later = on top): hit entries (Core::hits), interactive regions, help entries and drop
// targets. Input reads them after the frame.
#pragma once

#include <cstdint>
#include <vector>

#include "quon/runtime/types.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::paint {

// Where help text sits. hits_before is the hit list's length just before the node's own hit
// entries: entries from there on were painted above this one.
struct HelpEntry {
  Box rect;
  uint32_t node = 0;
  uint64_t hits_before = 0;
  bool is_link = false;
  uint64_t link = 0;
  friend bool operator==(const HelpEntry&, const HelpEntry&) = default;
};

struct DropTarget {
  Box rect;
  uint32_t node = 0;
  uint64_t hits_before = 0;
};

// The rectangle (points) of a node as the screen shows it: the bounding box of its turned
// rectangle cut to the turn's clip, or the rectangle itself when the node is not turned.
Box turned_bounds(const Core& rt, uint32_t node, const Box& rect);

}  // namespace quon::runtime::paint
