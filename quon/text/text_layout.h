// A laid-out text: lines, glyph runs, glyphs and graphemes, all in device pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quon::text {

// One shaped glyph; x is the pen position of its origin from the layout's left edge, y the
// offset from its line's baseline (positive down).
struct LayoutGlyph {
  uint32_t id = 0;
  float x = 0;
  float y = 0;
  float advance = 0;
  uint32_t cluster = 0;  // byte offset of the glyph's cluster in the laid-out text
  uint16_t ink = 0;      // 0 for the text's colour, n for the n-th span (from 1)
};

// An item of a line: a glyph run of one face and size, or an inline box.
struct LayoutRun {
  uint32_t start = 0;  // byte range
  uint32_t end = 0;
  uint32_t glyph_begin = 0;
  uint32_t glyph_end = 0;
  uint16_t face = 0;
  bool inline_box = false;
  bool rtl = false;
  uint32_t image = 0;
  bool oblique = false;  // italic asked of a face that has none: slanted when rasterised  // an
                         // inline box's image: 1 + its index in the inline-image list, or 0
  float size_px = 0;
  float ascent = 0;
  float descent = 0;
  float x = 0;  // offset along the line, from the layout's left edge
  float advance = 0;
};

struct LayoutGrapheme {
  uint32_t start = 0;
  uint32_t end = 0;
  float x = 0;        // left edge from the layout's left edge
  float advance = 0;  // letter spacing included
  bool space = false;
};

struct LayoutLine {
  float x = 0;            // offset of the line's start (alignment)
  float advance = 0;      // width, trailing white space included
  float trailing_ws = 0;  // width of the trailing white space
  float top = 0;
  float bottom = 0;
  float baseline = 0;
  uint32_t start = 0;  // byte range
  uint32_t end = 0;
  uint32_t item_begin = 0;  // runs
  uint32_t item_end = 0;
  uint32_t grapheme_begin = 0;
  uint32_t grapheme_end = 0;
  bool soft_wrap = false;       // ends where the text was wrapped
  bool ends_paragraph = false;  // ends at a line feed or at the end of the text
};

struct TextLayout {
  float width = 0;  // widest line without its trailing white space
  float height = 0;
  uint32_t text_length = 0;
  uint64_t serial = 0;  // unique per layout, keys emitted-glyph caches
  std::vector<LayoutLine> lines;
  std::vector<LayoutRun> runs;
  std::vector<LayoutGlyph> glyphs;
  std::vector<LayoutGrapheme> graphemes;

  // The index of the line that holds the byte (the last line for the text's end).
  size_t line_at(uint32_t byte) const;
};

using SharedLayout = std::shared_ptr<const TextLayout>;

}  // namespace quon::text
