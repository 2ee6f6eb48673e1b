// The overlay input trace switch.
#include "quon/platform/overlay_trace.h"

#include <cstdlib>

namespace quon::platform {

bool overlay_trace_input() {
  static const bool on = std::getenv("QUON_OVERLAY_TRACE_INPUT") != nullptr;
  return on;
}

}  // namespace quon::platform
