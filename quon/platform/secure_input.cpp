// The switch over the system's counted secure event input.
#include "quon/platform/secure_input.h"

#include "os/carbon/secure_input.h"

namespace quon::platform {

void SecureInput::set(bool on) {
  if (on == on_) return;
  on_ = on;
  if (on)
    os::carbon::enable_secure_event_input();
  else
    os::carbon::disable_secure_event_input();
}

}  // namespace quon::platform
