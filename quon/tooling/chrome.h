// Where macOS draws a window's traffic lights over its content: the title bar's inset and the
// three buttons' rectangles, in points from the window's top left.
#pragma once

#include <array>
#include <optional>
#include <utility>

namespace quon::tooling {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Chrome {
  std::optional<std::pair<float, float>> origin{};  // the buttons' own place, when set
  bool titlebar = true;  // the buttons are drawn over the content at their default place

  // The width the buttons take from the content's left: 0 without buttons.
  float titlebar_inset() const;
  // Close, minimise and zoom, 14 × 14 points each, 23 points apart; none without buttons.
  std::optional<std::array<Rect, 3>> traffic_light_rects() const;
};

}  // namespace quon::tooling
