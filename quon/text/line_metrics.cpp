// The height lag of streaming text.
#include "quon/text/line_metrics.h"

#include <algorithm>
#include <cmath>

namespace quon::text::line_metrics {

float stream_height_lag(const TextLayout& layout, float width, float scale) {
  if (layout.lines.empty()) return 0;
  const LayoutLine& last = layout.lines.back();
  float k = layout.lines.size() == 1 ? 0.52f : 0.82f;
  float fill = std::clamp(last.advance / std::max(width, 1.0f), 0.0f, 1.0f);
  float lag = k * ((last.bottom - last.top) / scale) * (1 - fill);
  return std::round(lag * 64.0f) / 64.0f;
}

}  // namespace quon::text::line_metrics
