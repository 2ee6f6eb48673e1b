// The window frame animation: the native window's frame moves and resizes on one spring for
// all four components, retargeted without a jump in position or speed, and snapped to the
// display's pixel grid before it is applied.
#pragma once

#include <array>
#include <optional>

#include "quon/motion/spring.h"

namespace quon::window::frame {

// x, y, width, height in points.
using Frame = std::array<float, 4>;

struct FrameAnim {
  double start = 0;
  Frame from{};
  std::array<float, 4> velocity{};
  Frame target{};
  double end = 0;
  std::optional<motion::Spring> spring;

  // A new animation from the current one's state at `now` (or from `frame_now` at rest)
  // towards `target`; it lasts until every component settles within 0.25 pt.
  static FrameAnim retarget(const std::optional<FrameAnim>& current,
                            std::optional<motion::Spring> spring, Frame frame_now, Frame target,
                            double now);
  struct Sample {
    Frame frame;
    std::array<float, 4> velocity;
  };
  Sample sample(double t) const;
  // Carries a move made by someone else (the user dragging the window) along.
  void shift(float dx, float dy);
};

// Rounds each component to the pixel grid of `scale`, halves away from zero.
Frame snap(const Frame& frame, float scale);

}  // namespace quon::window::frame
