// Pill chip rectangles over the layout's range boxes.
#include "quon/text/pill_chips.h"

#include <algorithm>
#include <cmath>

#include "quon/text/cursor.h"

namespace quon::text::pill_chips {

void pill_chips(const TextLayout& layout, std::span<const PillChip> pills, float ox, float oy,
                const Color& chip_color, std::vector<PaintedDeco>& out,
                std::vector<PillIcon>& icons, float font_size, float P) {
  for (const PillChip& pill : pills) {
    if (pill.start >= pill.end) continue;
    auto boxes = cursor::range_boxes(layout, pill.start, pill.end, true);
    for (size_t i = 0; i < boxes.size(); ++i) {
      const auto& b = boxes[i];
      float line_h = static_cast<float>(b.bottom - b.top);
      float h = std::min(font_size * 1.35f * P, line_h);
      PaintedDeco d;
      d.x = ox + static_cast<float>(b.left);
      d.y = oy + static_cast<float>(b.top) + (line_h - h) * 0.5f;
      d.width = static_cast<float>(b.right - b.left);
      d.height = h;
      d.fill = chip_color;
      d.radius = h * 0.5f;
      d.reveal = pill.end - 1;
      out.push_back(d);
      if (i == 0 && pill.icon) {
        uint32_t size = static_cast<uint32_t>(std::max(std::lround(font_size * 0.9f * P), 1L));
        icons.push_back(PillIcon{pill.icon, d.x + (h - static_cast<float>(size)) * 0.5f,
                                 d.y + (h - static_cast<float>(size)) * 0.5f, size, pill.color});
      }
    }
  }
}

}  // namespace quon::text::pill_chips
