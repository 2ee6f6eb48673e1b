// Line measures that others derive from a layout.
#pragma once

#include "quon/text/text_layout.h"

namespace quon::text::line_metrics {

// How much a streaming text's height should lag: k × last line height in points × the
// unfilled share of its last line (k = 0.52 for one line, 0.82 for more), rounded half away
// from zero to a multiple of 1/64; 0 without lines.
float stream_height_lag(const TextLayout& layout, float width, float scale);

}  // namespace quon::text::line_metrics
