// When a window event happened: the input time its actions carry.
#pragma once

#include <chrono>
#include <optional>

#include "os/window/window.h"
#include "quon/runtime/input/input_time.h"

namespace quon::window {

// The input time of a window event: now less the age of the application's current NSEvent
// when its type matches the event's class; now otherwise. None for an event that is not
// input (a resize, a focus change, a redraw): its handling opens no input-time scope.
std::optional<os::window::Instant> event_time(const os::window::WindowEvent& event,
                                              os::window::Instant now);

// An instant as the input-time scope holds it.
inline runtime::input::time::Instant input_instant(os::window::Instant at) {
  return runtime::input::time::Instant::from(at);
}

// Seconds on the steady clock.
inline double input_seconds(os::window::Instant at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

}  // namespace quon::window
