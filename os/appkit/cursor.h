// The cursors the NSCursor class has of its own (os/appkit/ns_cursor.h makes and sets them).
#pragma once

#include <cstdint>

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

}  // namespace os::appkit
