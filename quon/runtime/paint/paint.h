// The paint stage's operations over the runtime record: the paint build, the text flights
// painted over it and the modal scope it leaves for input.
#pragma once

#include "quon/runtime/core.h"

namespace quon::runtime::paint {

// Finds the modal element and rebuilds the input mask (after a commit and after finished
// exits are removed).
void update_modal_scope(Core& rt);

// Whether the node may take input: always without a modal element.
bool in_modal_scope(const Core& rt, uint32_t index);

// Builds this frame's paint list and the tables input reads afterwards; true when painting
// changed hover or queued actions, so that the frame runs it again.
bool build(Core& rt);

// Paints the text flights over the paint list and retires finished ones (paint/flights.cpp).
void paint_text_flights(Core& rt);

}  // namespace quon::runtime::paint
