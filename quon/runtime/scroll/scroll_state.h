// The per-viewport scroll records the runtime keeps. Only the fields other parts of the runtime
// read so far; the scrolling code adds its momentum and glide state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quon::runtime::scroll {

struct ScrollState {
  double x = 0, y = 0;          // offsets, points
  double max_x = 0, max_y = 0;  // largest offsets
  bool stuck_to_bottom = false;
  bool hold = false;
};

struct Stack {
  uint32_t frame_count = 0;  // reset by every settle step
  bool moving = false;
};

struct RevealState {
  double entered = 0;  // seconds
  float window = 0;    // seconds
};

// The per-gesture axis lock of wheel scrolling.
struct WheelLock {
  uint64_t gesture = 0;
  std::optional<std::string> key;
  uint8_t axis = 2;  // 2 = none
};

}  // namespace quon::runtime::scroll
