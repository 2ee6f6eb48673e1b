// The overlay panel's pointer-input modes.
#pragma once

#include <cstdint>

namespace quon::window::overlay {

enum class InputMode : uint8_t { Default = 0, PassThrough = 1, Regions = 2, WholeSurface = 3 };

}  // namespace quon::window::overlay
