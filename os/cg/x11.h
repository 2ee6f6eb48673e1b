// The X server as the window server behind CoreGraphics when the live window backend runs on
// X11: the key state of the whole desktop (XQueryKeymap), keyboard events posted to the focused
// window (XTest) and the application that has the input focus (its WM_CLASS). Until attached,
// CoreGraphics answers from the simulated desktop.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "os/cg/event.h"

namespace os::cg::x11 {

// Connects to the display; an error text when the server cannot be reached or lacks XTest.
std::expected<void, std::string> attach(const std::string& display);
// Back to the simulated desktop.
void detach();
bool attached();

// Whether the key at the macOS virtual key code's place is down anywhere on the desktop.
bool key_down(KeyCode key);
// Posts the key with its flags' modifiers through XTest; the Command flag becomes Control,
// X11's chord key for copy and paste.
void post(const Event& event);
// The WM_CLASS class of the window with the input focus (or of its nearest ancestor that has
// one); none when no window has the focus.
std::optional<std::string> focused_app();

// The input focus on a connection of the caller's (an Xlib Display*): taken before a window
// that must not take the focus is shown, and given back from that window after, on the same
// connection, so that it lands after whatever focus request the showing made.
struct Focus {
  unsigned long window = 0;
  int revert_to = 0;
};
Focus input_focus(void* display);
void give_back_focus(void* display, unsigned long shown, const Focus& focus);

}  // namespace os::cg::x11
