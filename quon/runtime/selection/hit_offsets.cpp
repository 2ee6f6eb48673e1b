// The selection unit of a node's text around an offset, and the offset under a window point.
#include <algorithm>

#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/selection/local_point.h"
#include "quon/runtime/selection/selectable.h"
#include "quon/runtime/selection/selection.h"
#include "quon/text/cursor.h"

namespace quon::runtime::selection {

std::pair<uint64_t, uint64_t> unit_at_node(const Core& rt, uint32_t node, uint64_t offset,
                                           uint8_t granularity) {
  const std::string_view text = node_text(rt, node);
  const auto [a, b] = selection::selectable::unit_at(text, offset, granularity);
  const Node& n = rt.nodes[node];
  if (granularity == 1 && n.text && !n.text->excluded.empty())
    return selection::selectable::trim_uncopied(n.text->excluded, a, b);
  return {a, b};
}

std::optional<uint64_t> offset_at_point(const Core& rt, uint32_t node, float x, float y) {
  const Node& n = rt.nodes[node];
  if (!n.text || !n.text_layout) return std::nullopt;
  const LocalPoint p = node_local_point(rt, node, x, y);
  const auto& scales = rt.paint_state.presented_scales;
  const float z = std::max(node < scales.size() && scales[node] > 0 ? scales[node] : 1.0f, 0.0001f);
  const float s = rt.scale;
  const auto [ox, oy] = selection::links::origin(n, *n.text, *n.text_layout, p.rect, s, z);
  uint64_t t = text::cursor::cursor_from_point(*n.text_layout, double(p.point[0] - ox) * s / z,
                                               double(p.point[1] - oy) * s / z)
                   .index;
  if (n.elided) {
    // The ellipsis stands for the elided stretch: a hit inside it resumes after the stretch.
    const auto [u, r] = *n.elided;
    if (t > u && t < uint64_t(u) + 3) {
      t = r;
    } else if (t >= uint64_t(u) + 3) {
      t = t - (uint64_t(u) + 3) + r;
    }
  }
  return std::min<uint64_t>(t, n.text->content.size());
}

}  // namespace quon::runtime::selection
