// One glyph, icon or inline image placed in the glyph atlas, as glyph emission hands it out.
#pragma once

#include <cstdint>

namespace quon::text {

inline constexpr uint32_t kAtlasRows = 2048;

struct GlyphQuad {
  float x = 0, y = 0, width = 0, height = 0;  // device pixels; an icon's width is its atlas size
  float u = 0;                                // left texel column in the atlas page
  float v = 0;           // top texel row with the page folded in: page * 2048 + row
  uint32_t cluster = 0;  // byte offset of the glyph's cluster in the shown text
  uint32_t image = 0;    // 0 for a glyph or icon, else 1 + the inline image's index
  uint16_t ink = 0;      // 0 for the text's colour, n for the n-th span
};

static_assert(sizeof(GlyphQuad) == 36, "glyph records are 36 bytes");

// Pages are numbered from 1 (page 1 is the atlas's primary page); 0 names no page.
inline uint32_t quad_page(const GlyphQuad& q) {
  return static_cast<uint32_t>(q.v) >> 11;
}
inline float quad_row(const GlyphQuad& q) {
  return q.v - static_cast<float>(static_cast<uint32_t>(q.v) & ~0x7FFu);
}

}  // namespace quon::text
