// The axes a scroll viewport scrolls along.
#pragma once

#include <cstdint>

namespace quon::element {

enum class ScrollAxes : uint8_t { Vertical = 0, Horizontal = 1, Both = 2 };

}  // namespace quon::element
