// What the application layer and the tooling attach to the input stage: the application's key
// hook, and a trace's transcript of the logged lines and its table of trace values.
#pragma once

#include <string>
#include <vector>

#include "quon/element/callable.h"
#include "quon/element/key_event.h"
#include "quon/element/states.h"
#include "quon/element/tx.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input {

// The application's key hook: it hears the keys no element handler took while nothing has
// focus.
void set_key_hook(Core& rt,
                  element::Fn<bool(element::States, const element::KeyEvent&, element::Tx&)> hook);

// The lines logged since the last take, for a trace that takes them each frame; the first take
// attaches the transcript and finds none.
std::vector<std::string> take_transcript(Core& rt);

// Turns on the table of trace values (InputState::probes): from then on the runtime keeps the
// last value under each name.
void record_probes(Core& rt);

}  // namespace quon::runtime::input
