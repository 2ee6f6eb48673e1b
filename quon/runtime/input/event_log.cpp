// The trace values the runtime keeps for tooling.
#include "quon/runtime/input/event_log.h"

#include "quon/runtime/core.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::input {

void event_log::record_probe(Core& rt, std::string_view name, std::string_view kind, float value) {
  if (rt.input_state.probes) (*input::own(rt).probes)[name] = {kind, value};
}

}  // namespace quon::runtime::input
