// Caret positions, hit testing and range rectangles over a laid-out text.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quon/text/text_layout.h"

namespace quon::text::cursor {

// A caret at a byte offset. `upstream` decides the line at a soft wrap: set, the caret
// stays at the end of the earlier line; clear (downstream), it starts the next one.
struct Cursor {
  uint32_t index = 0;
  bool upstream = false;
};

struct Rect {
  double left = 0, top = 0, right = 0, bottom = 0;
};

struct LineBox {
  double left = 0, top = 0, right = 0, bottom = 0;
  uint32_t line = 0;
};

struct Hit {
  uint32_t index = 0;
  bool on_glyph = false;
};

// The start of the grapheme cluster that holds the byte, the flag kept unless that start is
// 0; past the last cluster, the layout's end with the flag set.
Cursor cursor_at_byte(const TextLayout& layout, uint32_t index, bool upstream);

// The caret box: left = the caret's x, right = left + width, top and bottom of its line.
// Without lines: (0, 0, width, 0).
Rect cursor_geometry(const Cursor& cursor, const TextLayout& layout, double width);

// The byte offset nearest to the point, and whether the point lies on a grapheme.
Hit cursor_from_point(const TextLayout& layout, double x, double y);

// For each line meeting [start, end): the spans of its graphemes in the range, sorted by
// left edge, a span starting at most 0.5 px after the previous one's end merged into it,
// each spanning the line's top and bottom. `inline_boxes` also takes inline boxes.
std::vector<LineBox> range_boxes(const TextLayout& layout, uint32_t start, uint32_t end,
                                 bool inline_boxes);

// The byte range of the grapheme cluster before the offset.
struct Cluster {
  uint32_t start = 0, end = 0;
  bool inline_box = false;
};
std::optional<Cluster> cluster_before(const TextLayout& layout, uint32_t index);

}  // namespace quon::text::cursor

namespace quon::text::text_layout {

// The layout's cursor at the byte index clamped to the text, as given (no cluster snapping).
cursor::Cursor cursor_at(const TextLayout& layout, uint32_t index, bool upstream);

}  // namespace quon::text::text_layout
