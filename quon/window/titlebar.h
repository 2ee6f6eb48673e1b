// Native title-bar behaviour for windows that draw their own title bar: window dragging taken
// from AppKit so the framework decides which regions drag, the native title bar's band, the
// user's double-click action and the system double-click interval.
#pragma once

#include "os/window/window.h"

namespace quon::window::mac {

// Makes the content view refuse AppKit's mouse-down window moves (once per window).
void own_window_dragging(os::window::Window& window);
// Points the content must leave free under a native title bar; 0 when the framework draws it.
float native_titlebar_band(const os::window::Window& window);
double double_click_interval();

}  // namespace quon::window::mac

namespace quon::window {

// Performs "AppleActionOnDoubleClick": nothing, minimise, or (by default) toggle maximised.
void titlebar_double_click(os::window::Window& window);

}  // namespace quon::window
