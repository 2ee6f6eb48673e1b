// What a primary press does to the text selection.
#pragma once

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::selection {

// A primary press at the window point at input time `now`: on selectable static text it starts
// a selection by character, word or line as clicks repeat (Shift extends it within its scope)
// and the selection follows the drag; anywhere else it clears the selection. True when a
// selection was started.
bool press_text(Core& rt, float x, float y, double now);

// The selection stops following the pointer: the press drags its element, or it ended.
void end_drag(Core& rt);

}  // namespace quon::runtime::selection
