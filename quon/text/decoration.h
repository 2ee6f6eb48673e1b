// Decoration rectangles of a laid-out text: span backgrounds and underlines, rings,
// highlights and strike-throughs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quon/text/font_collection.h"
#include "quon/text/span.h"
#include "quon/text/text_layout.h"

namespace quon::text {

struct PaintedDeco {
  uint32_t has_border = 0;
  Color border_color;
  float border_width = 0;
  float x = 0, y = 0, width = 0, height = 0;  // device pixels
  Color fill;
  float radius = 0;     // 0 for line decorations, positive for boxes
  uint32_t reveal = 0;  // the last byte index the decoration covers
};

// Corner radius of span backgrounds and highlights, and the horizontal padding of rings,
// in points.
inline constexpr float kDecoRadius = 3;
inline constexpr float kRingPad = 1;

// Decorations are appended at the origin (device pixels) with the pixel scale P; `fonts` are
// the faces the layout was shaped with, for line positions.
void decorations_with_rings(const FontCollection& fonts, const TextLayout& layout,
                            std::span<const Span> spans, std::span<const TextRing> rings, float ox,
                            float oy, std::vector<PaintedDeco>& out, float P);
// Highlight ranges are clamped to the shown length.
void highlight_decorations(const TextLayout& layout, std::span<const TextHighlight> highlights,
                           uint32_t shown_length, float ox, float oy, std::vector<PaintedDeco>& out,
                           float P);
// A strike without a colour takes the colour of the span at its start, else `color`.
void strike_decorations(const FontCollection& fonts, const TextLayout& layout,
                        std::span<const Span> spans, std::span<const Strike> strikes,
                        const Color& color, float ox, float oy, float P,
                        std::vector<PaintedDeco>& out);

}  // namespace quon::text
