// The pointer cursor an element asks for: a system cursor kind or a custom image. The host
// shows the cursor of the element under the pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>
#include "quon/element/vocabulary.h"

namespace quon::element::cursor {

enum class Kind : uint8_t {
  PointingHand = 1,
  TextBeam = 2,
  OpenHand = 3,
  ClosedHand = 4,
  OperationNotAllowed = 5,
  ResizeLeftRight = 7,
  ResizeUpDown = 8,
  Crosshair = 9,
};

struct CursorImage {
  std::vector<uint8_t> rgba;  // width × height × 4 bytes
  uint32_t width = 0, height = 0;
  float hot_x = 0, hot_y = 0;
  friend bool operator==(const CursorImage&, const CursorImage&) = default;
};

// Images are shared: the same cursor is set on many elements of every rebuild.
using Cursor = std::variant<Kind, std::shared_ptr<const CursorImage>>;

}  // namespace quon::element::cursor
