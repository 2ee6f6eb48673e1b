// Decoration rectangles of a laid-out text: span backgrounds and underlines, rings,
// highlights and strike-throughs.
#pragma once

#include <cstdint>

#include "quon/text/span.h"

namespace quon::text {

struct PaintedDeco {
  uint32_t has_border = 0;
  Color border_color;
  float border_width = 0;
  float x = 0, y = 0, width = 0, height = 0;  // device pixels
  Color fill;
  float radius = 0;     // 0 for line decorations, positive for boxes
  uint32_t reveal = 0;  // the last byte index the decoration covers
};

// Corner radius of span backgrounds and highlights, and the horizontal padding of rings,
// in points.
inline constexpr float kDecoRadius = 3;
inline constexpr float kRingPad = 1;

}  // namespace quon::text
