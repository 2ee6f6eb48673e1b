// Icons: static SVG path markup, rasterised as glyphs into the atlas.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quon/text/glyph_cache.h"

namespace quon::text {

// A static icon: its name and the SVG markup of its elements (path, line, polyline,
// polygon, circle, rect) in a 24 by 24 view box unless the markup gives a viewBox.
struct Icon {
  std::string_view name;
  std::string_view svg;
};

// The icon's coverage at size × size pixels: strokes (round caps and joins) and fills as the
// elements' attributes say. Empty when nothing in the markup can be drawn.
std::vector<uint8_t> rasterize_icon(const Icon& icon, uint32_t size, FT_LibraryRec_* library);

}  // namespace quon::text
