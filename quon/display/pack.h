// The two packed words of a paint record: clip corner radii and soft-edge fades. Boxes are
// x0, y0, x1, y1 in device pixels, as a record's clip lanes hold them.
#pragma once

#include <array>
#include <cstdint>

namespace quon::display {

// Radii top-left, top-right, bottom-right, bottom-left; negative means a continuous corner.
// 0 when nothing is rounded.
uint32_t pack_clip_radii(const std::array<float, 4>& clip, const std::array<float, 4>& radii);

// Fade widths (left, top, right, bottom; 0 or NaN = hard edge), the rectangle at whose edges the
// ramps start and the clip; returns the record's four fade words, the last one 0.
std::array<uint32_t, 4> pack_fade(const std::array<float, 4>& widths,
                                  const std::array<float, 4>& fade_rect,
                                  const std::array<float, 4>& clip);

}  // namespace quon::display
