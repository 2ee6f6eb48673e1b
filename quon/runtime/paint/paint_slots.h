// Slot records: places in the paint stream where the renderer, not the quad shader, draws an
// element effect (kind 12) or the blurred backdrop behind an element (kind 13).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quon/element/effect.h"
#include "quon/runtime/paint/display_list.h"
#include "quon/runtime/types.h"

namespace quon::runtime::paint::paint_slots {

// The element's effect, as the element model defines it.
using EffectSlot = el::effect::EffectSlot;

// The element's box as the effect slot needs it, in device pixels.
struct SlotTarget {
  std::array<float, 4> rect{};   // x, y, width, height
  std::array<float, 4> radii{};  // negative: continuous
  std::array<float, 4> clip = kNoClip;
  std::array<uint32_t, 4> fade{};  // already packed
};

struct BackdropBox {
  std::array<float, 4> rect{};   // x, y, width, height
  std::array<float, 4> radii{};  // TL, TR, BR, BL, not negative
  bool continuous = false;
};

struct BackdropClip {
  Box clip = kUnboundedBox;
  std::array<float, 4> fade_widths{};
  Box fade_rect = kUnboundedBox;
};

struct Rounded {
  Box rect;
  std::array<float, 4> radii{};
};

struct EffectPush {
  bool in_scope = false;  // wrapped in its own opacity layer
  uint32_t index = 0;     // of the kind-12 record
};

// Appends the effect slot, inside a layer at the given opacity when it is below 1. scale is the
// element's device pixels per point; spring its GPU-spring index (0: none).
EffectPush push_effect(std::vector<Instance>& list, const EffectSlot& slot, uint32_t spring,
                       const SlotTarget& target, float scale, float opacity);

// Appends the backdrop-blur record (blur in points) and returns the element's effective corner
// radius, negative for continuous corners, which its shadows must leave clear.
float push_backdrop_blur(std::vector<Instance>& list, const BackdropBox& element,
                         const BackdropClip& clip, const std::optional<Rounded>& rounded,
                         float blur, float scale, float opacity);

}  // namespace quon::runtime::paint::paint_slots
