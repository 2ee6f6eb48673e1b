// The debug-build check that main-thread data (counted pointers, handlers) stays on the
// thread that made it; release builds carry nothing.
#pragma once

#ifndef NDEBUG
#include <thread>

#include "base/fatal.h"
#include "quon/element/vocabulary.h"
#endif

namespace quon::element {

struct OwnerThread {
#ifndef NDEBUG
  std::thread::id id = std::this_thread::get_id();
#endif
  void check([[maybe_unused]] const char* message) const {
#ifndef NDEBUG
    if (id != std::this_thread::get_id()) base::fatal(message);
#endif
  }
};

}  // namespace quon::element
