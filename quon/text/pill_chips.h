// Chips behind inline pills, and the icons drawn inside them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quon/text/decoration.h"
#include "quon/text/span.h"
#include "quon/text/text_layout.h"

namespace quon::text {

struct Icon;

struct PillIcon {
  const Icon* icon = nullptr;
  float x = 0, y = 0;  // device pixels, at the same origin as the chips
  uint32_t size = 0;   // device pixels
  std::optional<Color> color;
};

namespace pill_chips {

// One rounded chip per line box of each pill's range, as tall as the font size × 1.35
// (at most the line) and centred on the line; a pill's icon sits at the start of its first
// box, 0.9 × the font size square.
void pill_chips(const TextLayout& layout, std::span<const PillChip> pills, float ox, float oy,
                const Color& chip_color, std::vector<PaintedDeco>& out,
                std::vector<PillIcon>& icons, float font_size, float P);

}  // namespace pill_chips
}  // namespace quon::text
