// What glyph emission is drawn with: the options value each emission call takes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quon/text/glyph_cache.h"

namespace quon::text {

// An image shown inline in text, as the image atlas places it.
struct InlineImage {
  uint64_t id = 0;
  uint32_t width = 0, height = 0;                      // texels
  std::shared_ptr<const std::vector<uint8_t>> pixels;  // RGBA, straight alpha
};

// One emission's settings; painters pass their snap offset as the phase.
struct GlyphEmitOptions {
  // Sub-pixel phase added to every glyph position, device pixels.
  std::array<float, 2> offset{0, 0};
  // Stem darkening, sub-pixel x, sub-pixel y; keyed into every glyph raster.
  GlyphOptions options{1, 1, 1};
  // Images that appear inline in text; a quad's image field is 1 + an index into it, and
  // only images listed here are handed out.
  std::span<const InlineImage> inline_images{};
};

// The application's glyph switch: on gives options (off, on, on), off (on, on, on).
GlyphOptions glyph_switch_options(bool on);

}  // namespace quon::text
