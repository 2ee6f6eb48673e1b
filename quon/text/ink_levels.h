// Ink levels: how light each ink of a text is, for stem darkening of its glyphs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quon/text/span.h"

namespace quon::text {

// [level(base), then per span level(span colour) or level(base)], each
// round(4 × Rec. 709 luminance) limited to 0..4.
void glyph_ink_levels(std::vector<uint8_t>& levels, const Color& base, std::span<const Span> spans);

}  // namespace quon::text
