// A node's packed sticky setting, as the scrolling code reads it.
#pragma once

#include <bit>
#include <cstdint>

namespace quon::runtime::scroll::sticky {

// Top: the offset places the element's near edge; Bottom: its far edge (the far-edge flag).
enum class Mode : uint8_t { None, Top, Bottom };

struct Spec {
  uint32_t value = 0;      // the offset's bits
  uint8_t edge = 0;        // 0 top, 1 bottom, 2 left
  Mode mode = Mode::None;  // None: the node is not sticky
  friend bool operator==(const Spec&, const Spec&) = default;

  static Spec make(uint8_t edge, float offset, bool far_edge) {
    return {std::bit_cast<uint32_t>(offset), edge, far_edge ? Mode::Bottom : Mode::Top};
  }
  bool sticky() const { return mode != Mode::None; }
  float offset() const { return std::bit_cast<float>(value); }
  bool far_edge() const { return mode == Mode::Bottom; }
};

}  // namespace quon::runtime::scroll::sticky
