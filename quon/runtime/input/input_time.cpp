// The thread-local input time.
#include "quon/runtime/input/input_time.h"

namespace quon::runtime::input::time {

namespace {
thread_local std::optional<double> current_time;
}  // namespace

std::optional<double> current() {
  return current_time;
}

void set_current(std::optional<double> t) {
  current_time = t;
}

}  // namespace quon::runtime::input::time
