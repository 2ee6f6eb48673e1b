// The input stage's side of a window losing key status.
#include "quon/runtime/input/window_activation.h"

#include <cstdint>
#include <optional>

#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::input {

void window_lost_focus(Core& rt) {
  flush_pointer(rt);
  input::own(rt).held_key.reset();
}

void forget_modifiers(Core& rt) {
  InputState& in = input::own(rt);
  in.modifiers = {};
  in.selection_shift = false;
  hide_tooltip(rt);
  input::own(rt).actions.push(act::KeyInput{std::nullopt, uint64_t(KeyState::Clear)});
}

void restart_clicks(Core& rt) {
  input::own(rt).input_click.clear();
}

}  // namespace quon::runtime::input
