// The simulated application that has the keyboard focus. It receives every posted keyboard
// event; on Cmd+V (key code 9 down with the Command flag) it reads the pasteboard's text after
// a configurable lag and appends it to its document.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "os/cg/event.h"

namespace os::sim::focused_app {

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
std::vector<os::cg::Event> key_downs();

// Waits until at least `count` pastes happened; false on a time-out.
bool wait_for_pastes(size_t count, std::chrono::milliseconds timeout);

// For the keyboard simulation: a posted event reaches the application.
void receive(const os::cg::Event& event);

}  // namespace os::sim::focused_app
