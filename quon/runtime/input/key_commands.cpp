// The key commands key routing hands on to, in the form that takes no key yet.
#include "quon/runtime/input/key_commands.h"

#include "quon/runtime/core.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/playground/hooks.h"

namespace quon::runtime::input {

bool stepper_keys(Core&, uint32_t, const element::KeyEvent&, bool, Tx&) {
  return false;
}

bool group_keys(Core&, uint32_t, const element::KeyEvent&, bool, Tx&) {
  return false;
}

bool builtin_commands(Core&, const element::KeyEvent&, bool, Tx&) {
  return false;
}

void sync_playground_focus(Core& rt) {
  playground::sync_playground_focus(rt);
}

}  // namespace quon::runtime::input
