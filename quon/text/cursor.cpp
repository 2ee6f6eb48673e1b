// Cursor queries on the layout's graphemes and lines.
#include "quon/text/cursor.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quon::text::cursor {

namespace {

// The grapheme that holds the byte, if any.
std::optional<size_t> grapheme_at(const TextLayout& l, uint32_t byte) {
  const auto& gs = l.graphemes;
  auto it = std::upper_bound(gs.begin(), gs.end(), byte,
                             [](uint32_t b, const LayoutGrapheme& g) { return b < g.start; });
  if (it == gs.begin()) return std::nullopt;
  --it;
  if (byte >= it->end) return std::nullopt;
  return static_cast<size_t>(it - gs.begin());
}

size_t line_for(const TextLayout& l, const Cursor& c) {
  size_t i = l.line_at(c.index);
  // Upstream at a soft wrap: the caret belongs to the end of the earlier line.
  if (c.upstream && i > 0 && l.lines[i].start == c.index && l.lines[i - 1].soft_wrap) return i - 1;
  return i;
}

}  // namespace

Cursor cursor_at_byte(const TextLayout& layout, uint32_t index, bool upstream) {
  auto g = grapheme_at(layout, index);
  if (!g) return Cursor{layout.text_length, true};
  uint32_t start = layout.graphemes[*g].start;
  return Cursor{start, start == 0 ? false : upstream};
}

Rect cursor_geometry(const Cursor& cursor, const TextLayout& layout, double width) {
  if (layout.lines.empty()) return Rect{0, 0, width, 0};
  size_t li = line_for(layout, cursor);
  const LayoutLine& line = layout.lines[li];
  double x = line.x;
  if (cursor.index >= line.end && line.grapheme_end > line.grapheme_begin) {
    // At the line's end: after its last grapheme, or before a closing line break.
    const LayoutGrapheme& last = layout.graphemes[line.grapheme_end - 1];
    x = last.x + last.advance;
  } else if (auto g = grapheme_at(layout, cursor.index)) {
    const LayoutGrapheme& gr = layout.graphemes[*g];
    x = gr.x;
    if (gr.start < cursor.index) x += gr.advance;
  }
  return Rect{x, line.top, x + width, line.bottom};
}

Hit cursor_from_point(const TextLayout& layout, double x, double y) {
  if (layout.lines.empty()) return Hit{0, false};
  size_t li = 0;
  while (li + 1 < layout.lines.size() && y >= layout.lines[li].bottom)
    ++li;
  const LayoutLine& line = layout.lines[li];
  Hit hit{line.start, false};
  uint32_t g_end = line.grapheme_end;
  // A line break or the white space of a soft wrap is not a caret stop after the line.
  uint32_t last_stop = line.end;
  if (g_end > line.grapheme_begin) {
    const LayoutGrapheme& last = layout.graphemes[g_end - 1];
    if (line.soft_wrap && last.space) last_stop = last.start;
    if (line.ends_paragraph && last.advance == 0 && last.space) last_stop = last.start;
  }
  double best = INFINITY;
  for (uint32_t k = line.grapheme_begin; k < g_end; ++k) {
    const LayoutGrapheme& g = layout.graphemes[k];
    double left = g.x, right = g.x + g.advance;
    bool inside = x >= left && x < right && y >= line.top && y < line.bottom;
    double mid = (left + right) * 0.5;
    uint32_t at = x < mid ? g.start : g.end;
    double d = x < mid ? std::fabs(x - left) : std::fabs(x - right);
    if (at > last_stop) at = last_stop;
    if (inside || d < best) {
      best = d;
      hit = Hit{at, inside};
      if (inside) break;
    }
  }
  return hit;
}

std::vector<LineBox> range_boxes(const TextLayout& layout, uint32_t start, uint32_t end,
                                 bool inline_boxes) {
  std::vector<LineBox> out;
  if (start >= end) return out;
  for (size_t li = 0; li < layout.lines.size(); ++li) {
    const LayoutLine& line = layout.lines[li];
    if (line.end <= start || line.start >= end) {
      if (!(line.start == line.end && line.start >= start && line.start < end)) continue;
    }
    std::vector<std::pair<double, double>> spans;
    auto is_box = [&](const LayoutGrapheme& g) {
      for (uint32_t r = line.item_begin; r < line.item_end; ++r) {
        const LayoutRun& run = layout.runs[r];
        if (run.inline_box && run.start == g.start) return true;
      }
      return false;
    };
    for (uint32_t k = line.grapheme_begin; k < line.grapheme_end; ++k) {
      const LayoutGrapheme& g = layout.graphemes[k];
      if (g.end <= start || g.start >= end || is_box(g)) continue;
      spans.push_back({g.x, g.x + g.advance});
    }
    if (inline_boxes) {
      for (uint32_t r = line.item_begin; r < line.item_end; ++r) {
        const LayoutRun& run = layout.runs[r];
        if (run.inline_box && run.start < end && run.end > start) {
          spans.push_back({run.x, run.x + run.advance});
        }
      }
    }
    std::sort(spans.begin(), spans.end());
    size_t first = out.size();
    for (const auto& [l, r] : spans) {
      if (out.size() > first && l <= out.back().right + 0.5) {
        out.back().right = std::max(out.back().right, r);
        continue;
      }
      out.push_back(LineBox{l, line.top, r, line.bottom, static_cast<uint32_t>(li)});
    }
  }
  return out;
}

std::optional<Cluster> cluster_before(const TextLayout& layout, uint32_t index) {
  if (index == 0) return std::nullopt;
  auto g = grapheme_at(layout, index - 1);
  if (!g) return std::nullopt;
  const LayoutGrapheme& gr = layout.graphemes[*g];
  for (const LayoutRun& run : layout.runs) {
    if (run.inline_box && run.start == gr.start) return Cluster{gr.start, gr.end, true};
  }
  return Cluster{gr.start, gr.end, false};
}

}  // namespace quon::text::cursor

namespace quon::text::text_layout {

cursor::Cursor cursor_at(const TextLayout& layout, uint32_t index, bool upstream) {
  return cursor::Cursor{std::min(index, layout.text_length), upstream};
}

}  // namespace quon::text::text_layout
