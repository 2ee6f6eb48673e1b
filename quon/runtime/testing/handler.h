// A handler over the application state from a lambda that takes it, as the tests' views hand
// them to the handler slots of their elements.
#pragma once

#include <utility>

#include "quon/element/handlers.h"

namespace quon::runtime::testing {

template <class F>
auto handler(F f) {
  return States::call_handler(std::move(f));
}

}  // namespace quon::runtime::testing
