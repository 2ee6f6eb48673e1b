// The primary press: where it goes, the focus it moves, the click it counts and the press record
// the moves and the release that follow read. Handlers run later, from the actions it queues.
#pragma once

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::selection {

// A press of the primary button at the window point (points). Text selection is not made yet:
// a press on selectable text is an ordinary press.
void pointer_pressed(Core& rt, float x, float y);

}  // namespace quon::runtime::selection
