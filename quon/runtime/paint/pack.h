// The two packed words of a paint record: clip corner radii and soft-edge fades.
#pragma once

#include <array>
#include <cstdint>

#include "quon/runtime/types.h"

namespace quon::runtime::paint {

// Radii top-left, top-right, bottom-right, bottom-left; negative means a continuous corner.
// 0 when nothing is rounded.
uint32_t pack_clip_radii(const Box& clip, const std::array<float, 4>& radii);

// Fade widths (left, top, right, bottom; 0 or NaN = hard edge), the rectangle at whose edges the
// ramps start and the clip; returns the record's four fade words, the last one 0.
std::array<uint32_t, 4> pack_fade(const std::array<float, 4>& widths, const Box& fade_rect,
                                  const Box& clip);

}  // namespace quon::runtime::paint
