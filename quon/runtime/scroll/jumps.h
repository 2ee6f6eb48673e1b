// The scroller moves that the frame turn's request passes make at once: a move by a distance
// (caret reveals and pages) and the bottom stick's pin and end.
#pragma once

#include <cstdint>
#include <optional>

#include "quon/runtime/core.h"
#include "quon/runtime/scroll/viewport.h"

namespace quon::runtime::scroll {

// Moves the scroller node's offset on the axis by `delta` within its range, ending its motion
// on the axis; a vertical move pins it when it sticks to its end and reaches it. True when the
// offset changed; false without a scroll state.
bool jump_by(Core& rt, uint32_t scroller, Axis axis, double delta);

// What the bottom stick noted of a vertical scroller before pinning it: its offset and the
// velocity of its glide, if one ran.
struct EndPin {
  double before = 0;
  std::optional<float> glide;
};

// Puts the scroller at its end at once, pinned, with no glide, target or velocity left; none
// without a scroll state.
std::optional<EndPin> pin_to_end(Core& rt, NodeId scroller);

// Puts the scroller back at its end, after a commit moved the end.
void back_to_end(Core& rt, NodeId scroller);

// Ends a bottom stick with a glide to the end from the offset `from`, unpinned.
void glide_to_end(Core& rt, NodeId scroller, double from, float velocity);

// Ends a bottom stick at the end, pinned when the scroller sticks to it.
void rest_at_end(Core& rt, NodeId scroller, bool pinned);

}  // namespace quon::runtime::scroll
