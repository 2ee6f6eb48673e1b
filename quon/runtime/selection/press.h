// The primary press: where it goes, the focus it moves, the click it counts and the press record
// the moves and the release that follow read. Handlers run later, from the actions it queues.
#pragma once

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::selection {

// A press of the primary button at the window point (points). A press on selectable static
// text starts a selection by character, word or line as clicks repeat (Shift extends it within
// its scope); a press elsewhere clears it.
void pointer_pressed(Core& rt, float x, float y);

}  // namespace quon::runtime::selection
