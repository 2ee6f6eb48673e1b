// Sticky settings and shown rectangles, without pinning (the scrolling code adds it).
#include "quon/runtime/scroll/sticky.h"

namespace quon::runtime::scroll::sticky {

Spec spec_for(std::span<const Node> nodes, uint32_t index) {
  return nodes[index].sticky;
}

Box anchored_target(std::span<const Node> nodes, const NodeMap<ScrollState>& scrolls,
                    uint32_t index, float, float) {
  Box r = nodes[index].abs;
  for (auto p = nodes[index].parent; p; p = nodes[*p].parent) {
    auto it = scrolls.find(nodes[*p].id);
    if (it == scrolls.end()) continue;
    const float dx = float(it->second.x), dy = float(it->second.y);
    r = {r.x0 - dx, r.y0 - dy, r.x1 - dx, r.y1 - dy};
  }
  return r;
}

}  // namespace quon::runtime::scroll::sticky
