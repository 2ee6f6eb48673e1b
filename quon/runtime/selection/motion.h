// Pointer moves: the position, local pointer-move handlers, hover, and while a press is held its
// drag steps, the drag-out start and text-input drags.
#pragma once

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::selection {

// The pointer moved to the window point; `moved` tells whether it really changed position and
// gates the drag steps.
void pointer_motion(Core& rt, bool moved, float x, float y);

}  // namespace quon::runtime::selection
