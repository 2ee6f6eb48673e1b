// The content height of a typed runtime's view, as a content-sized window's start-up asks.
#pragma once

#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/runtime.h"

namespace quon::runtime::host {

template <class S>
float measure_content_height(Runtime<S>& rt) {
  return host::measure_content_height(rt, StatesRef::of(rt.state),
                                      [&rt](Cx& cx) { return rt.view(rt.state, cx); });
}

}  // namespace quon::runtime::host
