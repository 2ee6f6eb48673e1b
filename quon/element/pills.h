// Colouring the pills of a rich text: each coloured pill adds a colour run over its bytes
// before the runs are flattened, so the pill's colour wins over its text.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quon/element/color.h"
#include "quon/element/vocabulary.h"
#include "quon/text/span.h"

namespace quon::element::el::pills {

// One inline pill of a rich text, as far as its colour goes.
struct Pill {
  bool has_colour = false;
  Color colour;
  uint32_t start = 0, end = 0;
};

std::vector<text::Span> with_pill_colors(std::span<const text::Span> spans,
                                         std::span<const Pill> pills);

}  // namespace quon::element::el::pills
