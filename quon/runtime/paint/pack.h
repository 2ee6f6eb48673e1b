// The display list's packed words for the runtime's boxes.
#pragma once

#include <array>
#include <cstdint>

#include "quon/display/pack.h"
#include "quon/runtime/types.h"

namespace quon::runtime::paint {

inline std::array<float, 4> box_lanes(const Box& b) {
  return {b.x0, b.y0, b.x1, b.y1};
}

inline uint32_t pack_clip_radii(const Box& clip, const std::array<float, 4>& radii) {
  return display::pack_clip_radii(box_lanes(clip), radii);
}

inline std::array<uint32_t, 4> pack_fade(const std::array<float, 4>& widths, const Box& fade_rect,
                                         const Box& clip) {
  return display::pack_fade(widths, box_lanes(fade_rect), box_lanes(clip));
}

}  // namespace quon::runtime::paint
