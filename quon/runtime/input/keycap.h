// The keystroke overlay's elements: one keycap, one ripple, and the row that places the current
// keycaps in one of six spots along the top and bottom edges with the ripples after it.
#pragma once

#include <cstdint>
#include <string_view>

#include "quon/element/el.h"
#include "quon/runtime/input/keycaps.h"

namespace quon::runtime::input::keycap {

// A cap keyed "cap-{label}", light or dark, entering on its spring.
El cap(std::string_view label, bool dark);
// A 28-point ring keyed "ripple-{index}".
El ripple(uint64_t index);
// The scene's chips as caps in its corner, 24 points from the edges, then its ripples at their
// presses. Chips are keyed by their number in the history, so two equal chips stay apart and a
// chip whose repeat count changes keeps its element.
El row(const input::keycaps::Scene& scene);

}  // namespace quon::runtime::input::keycap
