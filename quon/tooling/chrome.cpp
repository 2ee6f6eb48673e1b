// The title bar's buttons: at (7, 6) by default, 67 points wide with their margin.
#include "quon/tooling/chrome.h"

namespace quon::tooling {

namespace {
constexpr std::pair<float, float> kDefaultOrigin{7, 6};
constexpr float kSide = 14, kStep = 23;
}  // namespace

float Chrome::titlebar_inset() const {
  if (origin) return origin->first + 60;
  return titlebar ? 67 : 0;
}

std::optional<std::array<Rect, 3>> Chrome::traffic_light_rects() const {
  if (!origin && !titlebar) return std::nullopt;
  const auto [x, y] = origin.value_or(kDefaultOrigin);
  return std::array<Rect, 3>{Rect{x, y, kSide, kSide}, Rect{x + kStep, y, kSide, kSide},
                             Rect{x + 2 * kStep, y, kSide, kSide}};
}

}  // namespace quon::tooling
