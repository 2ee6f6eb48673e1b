// The pointer during a file drag, which the window layer does not report: a stateless probe
// that samples it outside the event stream in the window's content view, in points from the
// view's top left.
#pragma once

#include <optional>

#include "os/window/window.h"

namespace quon::platform {

class DropPointer {
 public:
  struct Point {
    float x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
  };

  // None for a window that is no AppKit view in a window.
  static std::optional<Point> sample(const os::window::Window& window);
};

}  // namespace quon::platform
