// Physical keys: the keyboard state first, then the hot-key service.
#include "os/sim/hid.h"

#include "os/carbon/sim.h"
#include "os/cg/sim.h"

namespace os::sim::hid {

void key_down(os::cg::KeyCode key) {
  os::cg::sim::set_key_down(key, true);
  os::carbon::sim::key_event(key, true);
}

void key_up(os::cg::KeyCode key) {
  os::cg::sim::set_key_down(key, false);
  os::carbon::sim::key_event(key, false);
}

}  // namespace os::sim::hid
