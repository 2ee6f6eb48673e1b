// An effect slot of an element. Slots compare bit for bit, so a change between 0 and -0 or
// between two NaN payloads still counts as a change.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace quon::el::effect {

struct EffectSlot {
  uint32_t kind = 0;
  std::array<float, 4> params{};
  uint32_t extra = 0;

  friend bool operator==(const EffectSlot& a, const EffectSlot& b) {
    if (a.kind != b.kind || a.extra != b.extra) return false;
    for (size_t i = 0; i < 4; ++i)
      if (std::bit_cast<uint32_t>(a.params[i]) != std::bit_cast<uint32_t>(b.params[i]))
        return false;
    return true;
  }
};

}  // namespace quon::el::effect
