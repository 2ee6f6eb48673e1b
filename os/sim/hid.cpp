// Physical keys: the keyboard state first, then the hot-key service.
#include "os/sim/hid.h"

#include "os/sim/hotkeys.h"
#include "os/sim/keyboard.h"

namespace os::sim::hid {

void key_down(os::cg::KeyCode key) {
  os::sim::keyboard::set_key_down(key, true);
  os::sim::hotkeys::key_event(key, true);
}

void key_up(os::cg::KeyCode key) {
  os::sim::keyboard::set_key_down(key, false);
  os::sim::hotkeys::key_event(key, false);
}

}  // namespace os::sim::hid
