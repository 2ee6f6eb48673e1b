// Link boxes of a text element.
#include "quon/runtime/selection/links.h"

#include "quon/runtime/core.h"
#include "quon/text/cursor.h"

namespace quon::runtime::links {

std::vector<LinkBox> link_boxes(const Core& rt, uint32_t node, const Box& rect) {
  std::vector<LinkBox> out;
  const Node& n = rt.nodes[node];
  if (!n.text || n.text->links.empty() || !n.text_layout) return out;
  // Layouts are in device pixels, from the content box's top-left corner.
  const float s = rt.scale;
  const float ox = rect.x0 + n.content_inset[0], oy = rect.y0 + n.content_inset[1];
  for (uint32_t i = 0; i < n.text->links.size(); ++i) {
    const text::Link& l = n.text->links[i];
    for (const text::cursor::LineBox& b :
         text::cursor::range_boxes(*n.text_layout, l.start, l.end, false)) {
      out.push_back({i,
                     {ox + float(b.left) / s, oy + float(b.top) / s, ox + float(b.right) / s,
                      oy + float(b.bottom) / s}});
    }
  }
  return out;
}

}  // namespace quon::runtime::links
