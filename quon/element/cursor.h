// The pointer cursor an element asks for: one of the system's kinds, the invisible cursor, or a
// custom image with its hot spot. The host shows the cursor of the element under the pointer.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "quon/element/vocabulary.h"

namespace quon::element::cursor {

enum class Kind : uint8_t {
  Arrow = 0,
  Pointer = 1,
  Text = 2,
  Grab = 3,
  Grabbing = 4,
  NotAllowed = 5,
  Move = 6,
  ResizeLeftRight = 7,
  ResizeUpDown = 8,
  Crosshair = 9,
  Hidden = 10,
  Custom = 11,
};

// An encoded image file (static data of the program); its pixel size is twice its size in
// points. The hot spot is in points from the top left.
struct CursorImage {
  std::span<const uint8_t> bytes;
  float hot_x = 0, hot_y = 0;

  // Equal hot spots bit for bit, and the same storage or the same bytes.
  bool eq(const CursorImage& o) const {
    if (std::bit_cast<uint32_t>(hot_x) != std::bit_cast<uint32_t>(o.hot_x) ||
        std::bit_cast<uint32_t>(hot_y) != std::bit_cast<uint32_t>(o.hot_y) ||
        bytes.size() != o.bytes.size())
      return false;
    if (bytes.data() == o.bytes.data()) return true;
    for (size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] != o.bytes[i]) return false;
    return true;
  }
};

struct Cursor {
  Kind kind = Kind::Arrow;
  CursorImage image;  // Custom only

  Cursor() = default;
  Cursor(Kind k) : kind(k) {}  // NOLINT: a kind is a cursor
  static Cursor custom(CursorImage image) {
    Cursor c(Kind::Custom);
    c.image = image;
    return c;
  }
  friend bool operator==(const Cursor& a, const Cursor& b) {
    return a.kind == b.kind && (a.kind != Kind::Custom || a.image.eq(b.image));
  }
};

}  // namespace quon::element::cursor
