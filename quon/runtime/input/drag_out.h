// The pointer's side of a drag-out: the held press passing its drag-out distance, the pressed
// element's drag starting, and the host taking the drag-out it was asked for.
#pragma once

#include <string>

#include "quon/runtime/core.h"

namespace quon::runtime::input {

// Whether the move to (x, y) takes the held press past its drag-out distance; once per press,
// since the press is disarmed when it does.
bool drag_out_due(Core& rt, float x, float y);

// The pressed element `key` starts a drag-out: an older one the host has not taken ends
// cancelled, the element's drag starts, and the press is over (the pointer now belongs to the
// native drag).
void start_drag_out(Core& rt, const std::string& key);

// The host takes the drag-out of `key`; false when none is pending for it (it ended meanwhile).
bool take_drag_out(Core& rt, const std::string& key);

}  // namespace quon::runtime::input
