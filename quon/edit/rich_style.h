// The colours rich text draws its marks and blocks with.
#pragma once

#include <optional>

#include "quon/text/span.h"

namespace quon::edit {

struct RichStyle {
  std::optional<text::Color> code_text;
  std::optional<text::Color> quote_text;
  text::Color code_background;
  text::Color block_background;
  text::Color link;
  text::Color rule;
  bool operator==(const RichStyle&) const = default;

  // The colours of a text element and of a text input: no code text colour, a faint blue-grey
  // code background, a saturated blue for links (linear RGBA).
  static RichStyle standard() {
    return {std::nullopt,
            std::nullopt,
            {0.1465f, 0.1683f, 0.2072f, 0.16f},
            {0.1086f, 0.1265f, 0.1589f, 0.12f},
            {0.0441f, 0.3347f, 0.9225f, 1.0f},
            {0.1633f, 0.2224f, 0.3152f, 0.45f}};
  }
};

}  // namespace quon::edit
