// The action queue as the frame turn moves it: set aside while a frame is cut into turns, held
// back entries put first, and hover changes taken out to run at once.
#pragma once

#include <vector>

#include "quon/runtime/core.h"
#include "quon/runtime/input/action.h"

namespace quon::runtime::input {

// Takes every queued entry out, to be put back with `requeue`.
std::vector<Queued> take_queued(Core& rt);

// Appends the entries, in their order and with their stamps, after those queued meanwhile.
void requeue(Core& rt, std::vector<Queued> held);

// Puts the entries, in their order, in front of those queued.
void requeue_first(Core& rt, std::vector<Queued> held);

// Takes the queued hover changes out, in their order; the other entries stay queued in theirs.
std::vector<Queued> take_hover_changes(Core& rt);

}  // namespace quon::runtime::input
