// The keyboard activation of the focused link.
#include "quon/runtime/selection/keyboard.h"

#include "quon/runtime/core.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::selection {

bool activate_focused_link(Core& rt, Tx& fx) {
  const input::InputState& in = rt.input_state;
  if (!in.focus || !in.focused_link) return false;
  const std::string key = *in.focus;
  return input::activate_link(rt, key, *in.focused_link, fx);
}

}  // namespace quon::runtime::selection
