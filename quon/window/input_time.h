// The calling thread's current input time, which actions queued while a scope is open carry;
// closing the scope restores the previous time.
#pragma once

#include <optional>

#include "os/window/window.h"

namespace quon::window::input_time {

class Scope {
 public:
  explicit Scope(os::window::Instant at);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::optional<os::window::Instant> previous_;
};

std::optional<os::window::Instant> current();

// The input time of a window event: now less the age of the application's current NSEvent
// when its type matches the event's class; now otherwise.
os::window::Instant of_event(const os::window::WindowEvent& event, os::window::Instant now);

}  // namespace quon::window::input_time
