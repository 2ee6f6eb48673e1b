// Rec. 709 luminance in five steps, one per ink of a text.
#include "quon/text/ink_levels.h"

#include <algorithm>
#include <cmath>

namespace quon::text {

namespace {

uint8_t level(const Color& c) {
  double l = 4.0 * (0.2126 * double{c.r} + 0.7152 * double{c.g} + 0.0722 * double{c.b});
  double r = std::round(l);  // halves away from zero
  if (std::isnan(r)) return 0;
  return static_cast<uint8_t>(std::clamp(r, 0.0, 4.0));
}

}  // namespace

void glyph_ink_levels(std::vector<uint8_t>& levels, const Color& base,
                      std::span<const Span> spans) {
  levels.clear();
  uint8_t b = level(base);
  levels.push_back(b);
  for (const Span& s : spans)
    levels.push_back(s.color ? level(*s.color) : b);
}

}  // namespace quon::text
