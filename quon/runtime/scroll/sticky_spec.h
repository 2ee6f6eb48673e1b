// A node's packed sticky setting, as the scrolling code reads it.
#pragma once

#include <cstdint>

namespace quon::runtime::scroll::sticky {

enum class Mode : uint8_t { None, Top, Bottom };

struct Spec {
  uint32_t value = 0;
  uint8_t edge = 0;
  Mode mode = Mode::None;  // None: the node is not sticky
  friend bool operator==(const Spec&, const Spec&) = default;
};

}  // namespace quon::runtime::scroll::sticky
