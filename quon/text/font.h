// The font specification of a text and the small option records that go with a layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quon::text {

// What a text part asks of fonts. An empty family means the text family chosen for the
// window; "ui-monospace" (or "monospace") means the monospace family.
struct Font {
  std::string family;
  std::vector<std::string> fallback;  // families tried, in order, before the built-in chain
  std::vector<std::string> features;  // OpenType features in HarfBuzz syntax ("tnum", "-liga")
  float size = 13;                    // points
  float weight = 400;
  float line_height = 0;     // points; 0 = from the font
  float letter_spacing = 0;  // points added after every grapheme (tracking)
  uint64_t flags = 0;        // kItalic
  static constexpr uint64_t kItalic = 1;
  bool operator==(const Font&) const = default;
};

// The two-byte entry list of a layout: tag 0 is inert, tag 1 turns on the stylistic set
// ssNN and tag 2 the character variant cvNN, NN being the value byte.
struct TextOption {
  uint8_t tag = 0;
  uint8_t value = 0;
};

// The fixed-size entry list of a layout: a box of `width` points kept free at byte `at`
// (an inline image or chip); `image` is its inline-image number, 0 for none.
struct InlineBox {
  uint32_t at = 0;
  float width = 0;
  uint64_t image = 0;
};

// Bit 0 of the further layout flag: the text is a secure input's display; it is shaped
// without ligatures so that every character stays its own caret stop.
inline constexpr uint8_t kLayoutSecureInput = 1;

// Alignment codes of a layout.
enum AlignCode : uint8_t { kAlignStart = 0, kAlignEnd = 1, kAlignCenter = 3, kAlignJustify = 5 };

}  // namespace quon::text
