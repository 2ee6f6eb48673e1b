// Event values the input code hands to element handlers.
#pragma once

#include <array>
#include <cstdint>

namespace quon::element {

// The pointer position local to the element, then in the window, points.
struct PointerEvent {
  float x = 0, y = 0;
  float window_x = 0, window_y = 0;
  friend bool operator==(const PointerEvent&, const PointerEvent&) = default;
};

// The phase of a wheel or trackpad gesture step; a cancel ends the gesture.
enum class GesturePhase : uint8_t { Began = 0, Moved = 1, Ended = 2 };

// A wheel event over a canvas: the pointer local to the element, the deltas in points, the
// phase, the modifier flags (shift, command, alt, control, super),
// whether it is the momentum part of its gesture and whether the deltas came as pixels.
struct WheelEvent {
  float x = 0, y = 0;
  float dx = 0, dy = 0;
  GesturePhase phase = GesturePhase::Moved;
  std::array<uint8_t, 5> modifiers{};
  bool momentum = false;
  bool precise = false;
  friend bool operator==(const WheelEvent&, const WheelEvent&) = default;
};

// A pinch or a rotation over a canvas: its value, the pointer local to the element and the
// phase.
struct MagnifyEvent {
  float value = 0;
  float x = 0, y = 0;
  GesturePhase phase = GesturePhase::Moved;
  friend bool operator==(const MagnifyEvent&, const MagnifyEvent&) = default;
};
struct RotateEvent {
  float value = 0;
  float x = 0, y = 0;
  GesturePhase phase = GesturePhase::Moved;
  friend bool operator==(const RotateEvent&, const RotateEvent&) = default;
};

// Where a press landed, local to the element.
struct PointerPress {
  float x = 0, y = 0;
  friend bool operator==(const PointerPress&, const PointerPress&) = default;
};

// The drag a drag handler sees and may change.
struct Drag {
  enum class Phase : uint8_t { Down, Move, Up };
  float x = 0, y = 0;              // pointer, local
  float width = 0, height = 0;     // the element's size
  float press_x = 0, press_y = 0;  // the press, local
  float dx = 0, dy = 0;            // movement since the press, window points
  float value = 0;                 // carried by the handler from step to step
  uint32_t clicks = 0;             // the click count of the press
  Phase phase = Phase::Down;
  bool cancelled = false;
  friend bool operator==(const Drag&, const Drag&) = default;
};

}  // namespace quon::element
