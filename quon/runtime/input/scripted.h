// Inputs that scripted runs hand over as they are, queued for the next turn: a paste of given
// content, and the auto-repeat of a key press without a physical code.
#pragma once

#include "quon/runtime/input/action.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input {

// A paste of the content for whatever has focus at the next turn: the focused text input, else
// the focused element's or the root's paste handler.
void queue_paste(Core& rt, ClipboardContent content);

// The auto-repeat of a key press without a physical code, queued as the key action itself:
// unlike push_key_event it neither hides the tooltip nor lets Escape end a drag.
void queue_key_repeat(Core& rt, KeyEvent key);

}  // namespace quon::runtime::input
