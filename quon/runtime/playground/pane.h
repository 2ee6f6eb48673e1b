// The pane of the open playground that the pointer works in: the story list, the stage or the
// side column, as a press picks it.
#pragma once

#include <cstdint>

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::playground {

// The pane under a press at window x: the story list left of its edge (its width plus the
// one-point edge), the side column from the window's right edge less its width, else the stage.
uint8_t pane_at(float x, float story_list_w, float side_w, float window_w);

// Gives the playground the focused key path and makes the pane its active one; a change of pane
// asks for a frame.
void set_playground_pane(Core& rt, uint8_t pane);

// A primary press at the window point while the playground is open in this window reports the
// pane under it; nothing otherwise.
void press_in_playground(Core& rt, float x);

}  // namespace quon::runtime::playground
