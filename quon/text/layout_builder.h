// Builds a TextLayout: itemising by face and script, HarfBuzz shaping, ICU line breaking.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quon/text/font.h"
#include "quon/text/font_collection.h"
#include "quon/text/span.h"
#include "quon/text/text_layout.h"

namespace quon::text {

// Everything a layout depends on. Widths are device pixels; the font is in points.
struct LayoutRequest {
  std::optional<uint64_t> identity;  // the caller's cached identity, valid for `scale`
  std::string_view text;
  std::span<const Span> spans;
  std::span<const TextOption> options;
  float scale = 1;
  float max_width = 0;
  bool has_limit = false;
  std::span<const InlineBox> boxes;
  // Per paragraph (text between hard breaks), its lines' indent from the left edge; missing
  // entries are 0. A wrapped paragraph's lines are broken in the width left beside it.
  std::span<const float> indents;
  const Font* font = nullptr;  // null: the default font
  bool wrap = false;
  uint8_t align = kAlignStart;
  uint8_t layout_flag = 0;
  bool cacheable = true;  // false for concealed text: no cache, scratch zeroed
};

struct ShapeStats {
  uint64_t shape_ns = 0;  // time spent inside hb_shape
  uint64_t shape_calls = 0;
  uint64_t layouts = 0;
};

TextLayout build_layout(FontCollection& fonts, const LayoutRequest& request, ShapeStats& stats);

}  // namespace quon::text
