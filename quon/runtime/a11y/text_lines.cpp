// Accessible lines built in one pass over each layout line's runs and graphemes.
#include "quon/runtime/a11y/text_lines.h"

#include <algorithm>

#include "quon/text/word_starts.h"

namespace quon::runtime::a11y::a11y_text {
namespace text_lines {

uint8_t saturate(uint64_t v) {
  return uint8_t(std::min<uint64_t>(v, 255));
}

void grow_last(Line& line, uint64_t gap) {
  line.lengths.back() = saturate(uint64_t(line.lengths.back()) + gap);
}

}  // namespace text_lines

std::vector<Line> lines(const text::TextLayout& layout, std::string_view displayed,
                        std::array<float, 2> origin, float scale) {
  using text_lines::saturate;
  std::vector<Line> out;
  const float s = scale > 0 ? scale : 1;
  const std::vector<uint32_t> word_starts = text::word_starts(displayed);
  for (const text::LayoutLine& ll : layout.lines) {
    if (ll.end > displayed.size()) break;
    Line line;
    line.start = ll.start;
    line.end = ll.end;
    float pen = ll.x;
    uint32_t previous_end = ll.start;
    const uint32_t g_end = std::min<uint32_t>(ll.grapheme_end, uint32_t(layout.graphemes.size()));
    const uint32_t r_end = std::min<uint32_t>(ll.item_end, uint32_t(layout.runs.size()));
    for (uint32_t r = ll.item_begin; r < r_end; ++r) {
      const text::LayoutRun& run = layout.runs[r];
      if (run.inline_box) continue;
      for (uint32_t g = ll.grapheme_begin; g < g_end; ++g) {
        const text::LayoutGrapheme& gr = layout.graphemes[g];
        if (gr.start < run.start || gr.start >= run.end) continue;
        const uint32_t b0 = gr.start, b1 = gr.end;
        if (!(previous_end <= b0 && b0 < b1 && b1 <= ll.end)) continue;
        if (b0 > previous_end && !line.lengths.empty())
          text_lines::grow_last(line, b0 - previous_end);
        const size_t c = line.lengths.size();
        if (c >= 1 && c <= 255 && std::ranges::binary_search(word_starts, gr.start))
          line.word_starts.push_back(uint8_t(c));
        line.lengths.push_back(saturate(b1 - b0));
        line.positions.push_back((pen - ll.x) / s);
        line.widths.push_back(gr.advance / s);
        pen += gr.advance;
        previous_end = b1;
      }
    }
    if (previous_end < ll.end) {
      if (!line.lengths.empty()) {
        text_lines::grow_last(line, ll.end - previous_end);
      } else {
        line.lengths.push_back(saturate(ll.end - previous_end));
        line.positions.push_back(0);
        line.widths.push_back(0);
      }
    }
    std::erase_if(line.word_starts, [&](uint8_t w) { return w >= line.lengths.size(); });
    line.rect = {origin[0] + ll.x / s, origin[1] + ll.top / s, (pen - ll.x) / s,
                 (ll.bottom - ll.top) / s};
    out.push_back(std::move(line));
  }
  return out;
}

std::optional<uint32_t> byte_at(const std::vector<Line>& lines, size_t line, size_t character) {
  if (line >= lines.size()) return std::nullopt;
  const Line& l = lines[line];
  uint32_t b = l.start;
  const size_t n = std::min(character, l.lengths.size());
  for (size_t i = 0; i < n; ++i)
    b += l.lengths[i];
  return b;
}

std::optional<std::pair<size_t, size_t>> position(const std::vector<Line>& lines, uint32_t byte) {
  if (lines.empty()) return std::nullopt;
  size_t li = lines.size() - 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].end > byte) {
      li = i;
      break;
    }
  }
  const Line& l = lines[li];
  size_t c = 0;
  uint64_t end = l.start;
  while (c < l.lengths.size() && end + l.lengths[c] <= byte) {
    end += l.lengths[c];
    ++c;
  }
  return std::pair{li, c};
}

}  // namespace quon::runtime::a11y::a11y_text
