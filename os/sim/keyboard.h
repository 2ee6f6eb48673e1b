// The simulated keyboard: key state by virtual key code for each source state, the events
// posted by this process, and null results injected into event creation.
#pragma once

#include <chrono>
#include <vector>

#include "os/cg/event.h"

namespace os::sim::keyboard {

enum class Creation { EventSource, KeyDownEvent, KeyUpEvent };

inline constexpr int kAlways = -1;

// The next `times` creations of that kind (every one with kAlways) give none.
void inject_null(Creation which, int times = 1);

// Sets a key in both the HID system state and the combined session state.
void set_key_down(os::cg::KeyCode key, bool down);
// Sets a key in one state only (the private state reads the combined one).
void set_key_state(os::cg::EventSourceStateId state_id, os::cg::KeyCode key, bool down);
bool key_state(os::cg::EventSourceStateId state_id, os::cg::KeyCode key);

struct PostedEvent {
  os::cg::EventTapLocation tap;
  os::cg::Event event;
  std::chrono::steady_clock::time_point time;
};

std::vector<PostedEvent> posted_events();

// For the CoreGraphics layer: consumes one injected null of that kind, if any.
bool take_null(Creation which);
// For the CoreGraphics layer: records a posted event, updates the key state as the system
// would (a post at the HID tap changes both states, others the combined one) and hands the
// event to the focused application.
void post(os::cg::EventTapLocation tap, const os::cg::Event& event);

}  // namespace os::sim::keyboard
