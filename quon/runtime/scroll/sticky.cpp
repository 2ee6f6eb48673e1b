// Sticky settings and shown rectangles, without pinning (the scrolling code adds it).
#include "quon/runtime/scroll/sticky.h"

#include <cmath>

#include "quon/runtime/core.h"
#include "quon/runtime/scroll/viewport.h"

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

std::optional<double> header_for(const Core&, std::string_view, std::string_view) {
  return 0.0;
}

bool find_keep(const Core& rt, const Keep& keep) {
  std::optional<uint32_t> element;
  for (uint32_t i = 0; i < rt.nodes.size() && !element; ++i)
    if (rt.nodes[i].key_path == keep.key) element = i;
  if (!element) return true;
  const Node& e = rt.nodes[*element];
  if (!e.parent) return false;
  const std::optional<uint32_t> container = scroller_of(rt.nodes, *e.parent, kVertical);
  if (!container) return false;
  const auto state = rt.scrolls.find(rt.nodes[*container].id);
  if (state == rt.scrolls.end()) return true;
  if (!state->second.hold) return true;
  if (*element >= rt.presented_rects.size() || *container >= rt.presented_rects.size()) return true;
  const float from_top = rt.presented_rects[*element][1] - rt.presented_rects[*container][1];
  return !(from_top - keep.distance > 0.5f);
}

}  // namespace quon::runtime::scroll::sticky

namespace quon::runtime::scroll::scroll_bottom {

std::optional<uint32_t> row_live(const Core&, uint32_t) {
  return std::nullopt;
}

}  // namespace quon::runtime::scroll::scroll_bottom
