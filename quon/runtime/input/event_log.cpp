// The trace values the runtime keeps for tooling.
#include "quon/runtime/input/event_log.h"

#include "quon/runtime/input/input_state.h"

namespace quon::runtime::input {

void event_log::record_probe(InputState& in, std::string_view name, std::string_view kind,
                             float value) {
  if (in.probes) (*in.probes)[name] = {kind, value};
}

}  // namespace quon::runtime::input
