// The pointer's presses and moves as the window hosts, the tooling and the input entries hand
// them over: positions are window points. Handlers run later, from the actions they queue.
#pragma once

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input {

// A press of the primary button at the point: where it goes, the focus it moves, the click it
// counts and the press record the moves and the release that follow read. On selectable static
// text it starts a selection by character, word or line as clicks repeat (Shift extends it
// within its scope); elsewhere it clears it.
void pointer_pressed(Core& rt, float x, float y);

// The pointer moved to the point; `moved` tells whether it really changed position and gates
// the drag steps.
void pointer_motion(Core& rt, bool moved, float x, float y);

// What any button's press does first: the pointer is inside, at the point; motion under way
// counts as content moving; held hover, the focus ring and the tooltip go.
void button_goes_down(Core& rt, float x, float y);

// The secondary button (or Control with the primary) went down at the point.
void secondary_pressed(Core& rt, float x, float y);

// It came up: a secondary press or a secondary link click when the release is over the same
// element or link.
void secondary_released(Core& rt, float x, float y);

}  // namespace quon::runtime::input
