// Where a node's laid-out text is drawn: the text box and the origin of its glyphs, in points.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "quon/display/instance.h"
#include "quon/runtime/types.h"
#include "quon/text/glyph_quad.h"

namespace quon::runtime::settle {

struct TextExtent {
  std::array<float, 2> origin{};        // the top left of the box the lines cover
  std::array<float, 2> size{};          // its width and height
  std::array<float, 2> glyph_origin{};  // where the layout's origin is drawn
};

// The extent of the node's text layout inside its screen rectangle: content insets applied,
// text that does not wrap placed by its alignment, the width kept within the content box's
// right edge and the height at least one line (whole pixels) and at most the content box's.
// None when the node has no text.
std::optional<TextExtent> text_extent(const Node& node, const Box& screen, float scale);

// The glyph-atlas records of the glyphs whose vertical span meets the visible rectangle's band
// (x, y, width, height, points), clipped to that rectangle; inline images are left out.
std::vector<display::Instance> flight_glyph_instances(std::span<const text::GlyphQuad> glyphs,
                                                      const std::array<float, 4>& visible,
                                                      float scale, const Color& colour, bool srgb);

}  // namespace quon::runtime::settle
