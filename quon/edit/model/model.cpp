// Block indents; fmax, so that a NaN size gives the floor.
#include "quon/edit/model/model.h"

#include <algorithm>
#include <cmath>

namespace quon::edit::model {

float Block::indent_pt(float font_size) const {
  if (kind == kParagraph) return 0;
  if (is_list())
    return std::fmax(std::round(1.45f * font_size), 18.0f) *
           float(std::min(level, kMaxListLevel) + 1);
  if (kind == kQuote) return std::fmax(std::round(1.1f * font_size), 14.0f);
  return std::fmax(std::round(0.75f * font_size), 10.0f);
}

}  // namespace quon::edit::model
