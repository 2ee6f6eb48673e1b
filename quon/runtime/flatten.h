// Flattening of a cubic Bézier segment of a glyph outline into line segments.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "quon/text/outline.h"

namespace quon::runtime {

// Appends line-to commands along the curve (p0 is the current point and is not appended),
// halving it until every second difference is at most 4/15 or 23 halvings were made. The last
// point appended is exactly p3.
void flatten_cubic(const std::array<text::outline::Point, 4>& curve, uint32_t depth,
                   std::vector<text::outline::PathCmd>& out);

}  // namespace quon::runtime
