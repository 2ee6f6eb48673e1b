// The simulated desktop's side of CoreGraphics: key state by virtual key code for each source
// state, the events this process posted, null results injected into event creation, the
// window server session (which answers the session check, sim.cpp), and the focused
// application that every posted keyboard event reaches.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "os/cg/event.h"

namespace os::cg::sim {

// Back to no keys down, nothing posted, no injection, a session, and an empty focused
// application with no lag.
void reset();

enum class Creation { EventSource, KeyDownEvent, KeyUpEvent };

inline constexpr int kAlways = -1;

// The next `times` creations of that kind (every one with kAlways) give none.
void inject_null(Creation which, int times = 1);

// Sets a key in both the HID system state and the combined session state.
void set_key_down(KeyCode key, bool down);
// Sets a key in one state only (the private state reads the combined one).
void set_key_state(EventSourceStateId state_id, KeyCode key, bool down);
bool key_state(EventSourceStateId state_id, KeyCode key);

struct PostedEvent {
  EventTapLocation tap;
  Event event;
  std::chrono::steady_clock::time_point time;
};

std::vector<PostedEvent> posted_events();

// Whether someone is logged in, so that a window server session exists (true at first).
void set_window_server_session(bool present);

// The application that has the keyboard focus. It receives every posted keyboard event; on
// Cmd+V (key code 9 down with the Command flag) it reads the pasteboard's text after a
// configurable lag and appends it to its document.
namespace focused_app {

struct Paste {
  std::string text;
  std::chrono::steady_clock::time_point time;  // when the pasteboard was read
};

// With a zero lag (the default) the pasteboard is read inside the posting call.
void set_paste_lag(std::chrono::milliseconds lag);

std::string document();
void set_document(std::string text);

// Every Cmd+V that found text on the pasteboard, in order.
std::vector<Paste> pastes();
// Every key-down the application received, as (key code, flags).
std::vector<Event> key_downs();

// Waits until at least `count` pastes happened; false on a time-out.
bool wait_for_pastes(size_t count, std::chrono::milliseconds timeout);

}  // namespace focused_app

// For the CoreGraphics layer.
// Consumes one injected null of that kind, if any.
bool take_null(Creation which);
// Records a posted event, updates the key state as the system would (a post at the HID tap
// changes both states, others the combined one) and hands the event to the focused application.
void post(EventTapLocation tap, const Event& event);

}  // namespace os::cg::sim
