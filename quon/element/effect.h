// An effect slot of an element. Slots compare bit for bit, so a change between 0 and -0 or
// between two NaN payloads still counts as a change.
//
// The paint list reads a slot as: params, the four values passed through to the renderer;
// bit 0 of kind, the effect samples what lies behind the element (the renderer prepares a
// copy of the backdrop for it); extra, the bits of an f32, how far in points the effect reaches
// beyond the element's box. The other bits of kind are the renderer's.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include "quon/element/vocabulary.h"

namespace quon::element::el::effect {

struct EffectSlot {
  static constexpr uint32_t kBackdrop = 1;  // bit of kind

  uint32_t kind = 0;
  std::array<float, 4> params{};
  uint32_t extra = 0;

  static EffectSlot with(float size, const std::array<float, 4>& values, bool backdrop) {
    return {backdrop ? kBackdrop : 0u, values, std::bit_cast<uint32_t>(size)};
  }
  bool backdrop() const { return (kind & kBackdrop) != 0; }
  float size() const { return std::bit_cast<float>(extra); }

  friend bool operator==(const EffectSlot& a, const EffectSlot& b) {
    if (a.kind != b.kind || a.extra != b.extra) return false;
    for (size_t i = 0; i < 4; ++i)
      if (std::bit_cast<uint32_t>(a.params[i]) != std::bit_cast<uint32_t>(b.params[i]))
        return false;
    return true;
  }
};

}  // namespace quon::element::el::effect
