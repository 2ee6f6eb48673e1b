// The one rule that turns an element colour into a record colour, and the glyph and icon
// records every text and icon painter builds.
#pragma once

#include <array>

#include "quon/runtime/paint/display_list.h"
#include "quon/text/glyph_quad.h"

namespace quon::runtime::paint::blend {

// Straight linear RGBA to premultiplied, sRGB-encoded first when the frame blends in sRGB.
// Nothing is clamped.
std::array<float, 4> premul(const std::array<float, 4>& colour, bool srgb, float opacity);

// The atlas page (the text system's number, from 1) and the row folded into a quad's v.
uint32_t page_of(const text::GlyphQuad& quad);
float row_of(const text::GlyphQuad& quad);

// A glyph drawn at its atlas size; colour premultiplied, clip (left, top, right, bottom), fade
// widths (left, top, right, bottom).
Instance glyph(const text::GlyphQuad& quad, const std::array<float, 4>& colour,
               const std::array<float, 4>& clip, const std::array<float, 4>& fade);

// An icon placed at (x, y) with the given size and turn, texel-exact when it stands upright on
// whole pixels at its atlas size, else with a one-texel margin for bilinear filtering.
Instance icon_inst(const text::GlyphQuad& quad, std::array<float, 2> position,
                   const std::array<float, 4>& colour, const std::array<float, 4>& clip,
                   const std::array<float, 4>& fade, float size, float angle);

}  // namespace quon::runtime::paint::blend
