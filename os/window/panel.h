// Nonactivating panels as the window server routes the pointer to them: where a shown panel
// says it takes the pointer, a press lands on it before the windows below, and the panel hears
// the press and the release through the application's local monitors before its window's
// events; panels read the global pointer outside the event stream.
#pragma once

#include <cstdint>
#include <functional>

#include "os/window/window.h"

namespace os::window {

struct PanelRouting {
  // Whether a press at this point of the window (in points) lands on the panel rather than on
  // the window below it.
  std::function<bool(float x, float y)> takes_pointer_at;
  // Asks the panel to look at the global pointer.
  std::function<void()> wake;
};

// The window routes as a panel until remove_panel with the answer.
uint64_t add_panel(WindowId window, PanelRouting routing);
void remove_panel(uint64_t panel);
// A shown panel comes in front of the others and is woken when the pointer moves.
void set_panel_shown(uint64_t panel, bool shown);

struct GlobalPointer {
  PhysicalPosition position;
  bool released = false;  // a button went up since the last look
};
// NSEvent's mouse location with whether a button went up since the last look, which this look
// clears.
GlobalPointer take_global_pointer();

}  // namespace os::window
