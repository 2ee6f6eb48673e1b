// The text identity hash shared by the layout cache, the release set and the elision keys.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "quon/text/font.h"
#include "quon/text/span.h"

namespace quon::text::hash {

// Fx hash of the content, the spans, the font, the wrap width bits and the scale bits.
uint64_t text_hash(std::string_view text, std::span<const Span> spans, const Font& font,
                   float wrap_width, float scale);

// The identity of a text at a scale. This is the one definition every cache uses: the
// flatten step caches it on the text part, the layout cache keys by it, the release set
// holds it and elision keys start from it. The wrap width is not part of the identity (it is
// hashed as 0): the width belongs to each cache's own key, so one identity serves every
// width. When there are inline boxes or the further layout flag's bit 0 is set, the flag
// (as it is, not inverted) and each box's offset, width bits and image presence are folded
// in with the 128-bit multiply mix below.
uint64_t text_identity(std::string_view text, std::span<const Span> spans, const Font& font,
                       float scale, uint8_t layout_flag, std::span<const InlineBox> boxes);

// The extension step of text_identity on its own, for callers that already hold text_hash.
uint64_t extend_identity(uint64_t h, uint8_t layout_flag, std::span<const InlineBox> boxes);

}  // namespace quon::text::hash
