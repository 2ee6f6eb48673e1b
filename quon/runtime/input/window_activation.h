// What the input stage drops when its window loses key status: the pointer's interactions, the
// held key and modifiers, and the text-input click count.
#pragma once

#include "quon/runtime/core.h"

namespace quon::runtime::input {

// Ends the pointer's interactions in progress and forgets the held key.
void window_lost_focus(Core& rt);

// Forgets the held modifiers, whose releases the inactive window does not hear, hides the
// tooltip and queues a key input that clears every key.
void forget_modifiers(Core& rt);

// The next click in a text input counts from one.
void restart_clicks(Core& rt);

}  // namespace quon::runtime::input
