// Text extents inside a node's screen rectangle.
#include "quon/runtime/settle/text_extent.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quon::runtime::settle {

std::optional<TextExtent> text_extent(const Node& node, const Box& screen, float scale) {
  if (!node.text_layout || !node.text) return std::nullopt;
  const TextSpec& spec = *node.text;
  const text::TextLayout& layout = *node.text_layout;
  const float left = screen.x0 + node.content_inset[0];
  const float right = screen.x1 - node.content_inset[2];
  const float top = screen.y0 + node.content_inset[1];

  // Text that does not wrap is laid out at its own width; its alignment places it in the box.
  float origin_x = left;
  if (!spec.wrap && spec.align == TextAlign::Centre) {
    origin_x = left + ((right - left) - layout.width / scale) * 0.5f;
  } else if (!spec.wrap && aligns_end(spec.align)) {
    origin_x = right - layout.width / scale;
  }

  // The lines' horizontal span in pixels; NaN offsets are passed over.
  float low = std::numeric_limits<float>::max(), high = 0;
  for (const text::LayoutLine& line : layout.lines) {
    low = std::fmin(low, line.x);
    high = std::fmax(high, line.x + line.advance);
  }
  if (low > high) {
    low = 0;
    high = layout.width;
  }

  TextExtent e;
  const float ink_x = origin_x + low / scale;
  const float line_height =
      spec.font.line_height > 0 ? spec.font.line_height : 1.25f * spec.font.size;
  const float ink_height = std::ceil(std::fmax(layout.height, line_height * scale)) / scale;
  e.origin = {ink_x, top};
  e.size = {std::fmax(std::fmin((high - low) / scale, right - ink_x), 0.0f),
            std::fmin(ink_height,
                      (screen.y1 - screen.y0) - node.content_inset[1] - node.content_inset[3])};
  e.glyph_origin = {origin_x, top};
  return e;
}

}  // namespace quon::runtime::settle
