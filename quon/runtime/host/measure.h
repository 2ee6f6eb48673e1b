// The content height of a typed runtime's view, as a content-sized window's start-up asks.
#pragma once

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/runtime.h"

namespace quon::runtime::host {

template <class S>
float measure_content_height(Runtime<S>& rt) {
  commit::own(rt).row_states = StatesRef::of(rt.state);
  return host::measure_content_height(rt, [&rt](Cx& cx) { return rt.view(rt.state, cx); });
}

}  // namespace quon::runtime::host
