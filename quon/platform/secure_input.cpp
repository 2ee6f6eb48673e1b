// The guard over the system's counted secure event input.
#include "quon/platform/secure_input.h"

#include "os/carbon/secure_input.h"

namespace quon::platform {

SecureInput::~SecureInput() {
  if (on_) os::carbon::disable_secure_event_input();
}

void SecureInput::set(bool on) {
  if (on == on_) return;
  if (on) {
    on_ = os::carbon::enable_secure_event_input() == os::carbon::kNoErr;
  } else {
    os::carbon::disable_secure_event_input();
    on_ = false;
  }
}

}  // namespace quon::platform
