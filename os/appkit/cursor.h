// NSCursor as a window's content shows it: one of the system's cursors or an image with its
// hot spot, set for the window under the pointer. On this machine the simulated desktop keeps
// the cursor each window shows (os/appkit/sim.h).
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

namespace os::appkit {

enum class SystemCursor : uint8_t {
  Arrow,
  PointingHand,
  IBeam,
  OpenHand,
  ClosedHand,
  OperationNotAllowed,
  ResizeLeftRight,
  ResizeUpDown,
  Crosshair,
};

struct CursorImage {
  std::vector<uint8_t> rgba;  // width × height × 4 bytes
  uint32_t width = 0, height = 0;
  double hot_x = 0, hot_y = 0;  // points from the top left
  friend bool operator==(const CursorImage&, const CursorImage&) = default;
};

using CursorShape = std::variant<SystemCursor, CursorImage>;

// Sets the cursor shown while the pointer is over the window. Main thread.
void set_window_cursor(uint64_t window, CursorShape shape);

}  // namespace os::appkit
