// Text extents inside a node's screen rectangle.
#include "quon/runtime/settle/text_extent.h"

namespace quon::runtime::settle {

std::optional<TextExtent> text_extent(const Node& node, const Box& screen, float) {
  if (!node.text_layout || !node.text) return std::nullopt;
  TextExtent e;
  e.origin = {screen.x0 + node.content_inset[0], screen.y0 + node.content_inset[1]};
  e.size = {node.text_layout->width, node.text_layout->height};
  e.glyph_origin = e.origin;
  return e;
}

}  // namespace quon::runtime::settle
