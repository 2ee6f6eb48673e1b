// Physical key presses on the simulated desktop: the key state changes in every source state
// and the hot-key service sees the key, as with a real keyboard.
#pragma once

#include "os/cg/event.h"

namespace os::sim::hid {

void key_down(os::cg::KeyCode key);
void key_up(os::cg::KeyCode key);

}  // namespace os::sim::hid
