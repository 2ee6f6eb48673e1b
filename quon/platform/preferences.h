// The system preferences the window hosts copy into their runtimes: reduce motion, full
// keyboard access, the desktop's appearance, the accent colours and the scroll-bar style.
// Nothing here watches the system yet: each read but the appearance answers the system's
// default.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "quon/element/color.h"

namespace quon::platform {

namespace preferences {
bool reduced_motion();
bool full_keyboard_access();
// The desktop's appearance: true when the system's interface style is dark; none where the
// system has no style to read.
std::optional<bool> desktop_dark();
}  // namespace preferences

namespace accent {
// Starts observing system colour changes; idempotent.
void watch();
// Light, dark, and both at half alpha (linear RGBA).
std::array<Color, 4> system_accent();
}  // namespace accent

namespace scroll_bars {
// Starts observing the preferred scroll-bar style; idempotent.
void watch();
// Two flags and the show policy (0 automatic, 1 when scrolling, 2 always).
std::array<uint8_t, 3> current();
}  // namespace scroll_bars

}  // namespace quon::platform
