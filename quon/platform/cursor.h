// The window's pointer cursor: the cursor an element asks for, or the default one, shown
// through the system's cursor for that window.
#pragma once

#include <cstdint>
#include <optional>

#include "quon/element/cursor.h"

namespace quon::platform {

// The cursor kind that stands for the system's default cursor.
inline constexpr uint8_t kDefaultCursorKind = 10;

class OsCursor {
 public:
  // Sets the window's cursor: the default arrow for kind 10 (or any kind the system has no
  // cursor of), the element's image for an image. The same cursor set on the same window is
  // not sent again while the pointer is known; with it unknown the cursor is always sent.
  void apply(uint64_t window, const cursor::Cursor& wanted, bool pointer_known);

 private:
  std::optional<uint64_t> window_;
  std::optional<cursor::Cursor> applied_;
};

}  // namespace quon::platform
