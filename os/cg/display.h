// Displays as CoreGraphics reports them: the main display's identifier and a display's bounds
// in global points, the origin at the top left of the main display. Read from the screens the
// desktop has.
#pragma once

#include <cstdint>

namespace os::cg {

using DirectDisplayId = uint32_t;

struct DisplayRect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const DisplayRect&, const DisplayRect&) = default;
};

// CGMainDisplayID: the display with the menu bar; 0 when there is none.
DirectDisplayId main_display_id();
// CGDisplayBounds: all zeros for a display that does not exist.
DisplayRect display_bounds(DirectDisplayId display);

}  // namespace os::cg
