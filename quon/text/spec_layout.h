// What text layout reads of an element's text part.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "quon/text/font.h"
#include "quon/text/span.h"

namespace quon::text {

struct SpecText {
  std::string_view content;
  std::span<const Span> spans;
  const Font* font = nullptr;
  bool concealed = false;    // laid out outside every cache, scratch zeroed
  uint8_t input_secure = 0;  // kLayoutSecureInput for a secure input's display
};

// The element's alignment code (0 start, 1 centre, any other value end) as a layout's.
inline uint8_t spec_align(uint8_t code) {
  return code == 0 ? kAlignStart : code == 1 ? kAlignCenter : kAlignEnd;
}

}  // namespace quon::text
