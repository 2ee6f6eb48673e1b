// Where a window stacks among the others. Values travel as the level byte: any value other
// than these two is the normal level.
#pragma once

#include <cstdint>

namespace quon::window {

enum class WindowLevel : uint8_t { Normal = 0, AlwaysOnTop = 1, AlwaysOnBottom = 255 };

}  // namespace quon::window
