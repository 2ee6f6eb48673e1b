// The event loop's user event: what other threads and the display link post to a host. Every
// variant but the reopen broadcast names the host's slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "quon/window/window_level.h"

namespace quon::window {

namespace wake {
struct DisplayTick {
  size_t slot = 0;
};
struct RequestWake {
  size_t slot = 0;
};
struct LiveChange {
  size_t slot = 0;
};
struct Lifecycle {
  size_t slot = 0;
  std::string payload;
  uint64_t token = 0;
};
struct Focus {
  size_t slot = 0;
};
struct MoveTo {
  size_t slot = 0;
  float x = 0, y = 0;
};
struct Level {
  size_t slot = 0;
  WindowLevel level = WindowLevel::Normal;
};
struct Placement {
  size_t slot = 0;
  float x = 0, y = 0;  // the content's top-left, points from the primary screen's top left
};
struct FrameRequest {
  size_t slot = 0;
  std::optional<std::pair<float, float>> size;
  bool center = false;
  bool animate = false;
  float duration = 0.3f;  // the spring of an animated size, seconds
  float delay = 0;        // before it starts, seconds
};
struct Reopen {};
struct Accessibility {
  size_t slot = 0;
};
}  // namespace wake

using WakeEvent =
    std::variant<wake::DisplayTick, wake::RequestWake, wake::LiveChange, wake::Lifecycle,
                 wake::Focus, wake::MoveTo, wake::Level, wake::Placement, wake::FrameRequest,
                 wake::Reopen, wake::Accessibility>;

// The slot an event names; none for the reopen broadcast.
inline std::optional<size_t> slot_of(const WakeEvent& e) {
  return std::visit(
      [](const auto& v) -> std::optional<size_t> {
        if constexpr (requires { v.slot; })
          return v.slot;
        else
          return std::nullopt;
      },
      e);
}

}  // namespace quon::window
