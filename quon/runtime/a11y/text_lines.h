// Accessible text lines: a laid-out text's visual lines with their characters (graphemes as
// the layout has them), UTF-8 lengths, positions, widths and word starts, and the mapping
// between byte offsets of the displayed text and (line, character) positions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/text/text_layout.h"

namespace quon::runtime::a11y::a11y_text {

struct Line {
  std::vector<uint8_t> lengths;  // UTF-8 bytes per character, at most 255
  std::vector<float> positions;  // points from the line's start
  std::vector<float> widths;     // points
  std::vector<uint8_t> word_starts;
  uint32_t start = 0, end = 0;  // bytes of the displayed text
  std::array<float, 4> rect{};  // x, y, width, height in window points
};

// The lines of `layout` (device pixels at `scale`) over `displayed`, placed at `origin`.
std::vector<Line> lines(const text::TextLayout& layout, std::string_view displayed,
                        std::array<float, 2> origin, float scale);
// The byte where the character starts; none for a line out of range.
std::optional<uint32_t> byte_at(const std::vector<Line>& lines, size_t line, size_t character);
// The (line, character) of a byte offset; none without lines.
std::optional<std::pair<size_t, size_t>> position(const std::vector<Line>& lines, uint32_t byte);

}  // namespace quon::runtime::a11y::a11y_text
