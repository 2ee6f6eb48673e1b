// A node's selected range and the rectangles of a selected range.
#include "quon/runtime/selection/selectable.h"

#include "quon/runtime/paint/paint_helpers.h"
#include "quon/text/cursor.h"

namespace quon::runtime::selectable {

std::optional<Range> range_in(Ranges ranges, NodeId node) {
  for (const auto& [id, r] : ranges) {
    if (id == node) return r;
  }
  return std::nullopt;
}

void push_selection(std::vector<display::Instance>& list, const text::TextLayout& layout,
                    uint32_t start, uint32_t end, std::array<float, 2> origin, float scale,
                    const std::array<float, 4>& colour, const std::array<float, 4>& clip,
                    const std::array<float, 4>& fade_widths, float) {
  if (start >= end || colour[3] <= 0.0005f) return;
  for (const auto& b : text::cursor::range_boxes(layout, start, end, true)) {
    const float x = origin[0] + scale * float(b.left), y = origin[1] + scale * float(b.top);
    const float w = scale * float(b.right - b.left), h = scale * float(b.bottom - b.top);
    if (w <= 0 || h <= 0) continue;
    list.push_back(paint::paint_helpers::rect_inst({x, y, w, h}, colour, clip, fade_widths, 0));
  }
}

void push_field_selection(std::vector<display::Instance>& list, const text::TextLayout& layout,
                          std::span<const Range> ranges, std::array<float, 2> origin,
                          const std::array<float, 4>& colour, const std::array<float, 4>& clip,
                          const std::array<float, 4>& fade_widths, float scale, float P) {
  for (const Range& r : ranges)
    push_selection(list, layout, r.first, r.second, origin, scale, colour, clip, fade_widths, P);
}

}  // namespace quon::runtime::selectable
