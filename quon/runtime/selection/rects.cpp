// Caret and range rectangles placed by the text origin rule.
#include "quon/runtime/selection/rects.h"

#include <algorithm>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/sticky.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/selection/selection.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/text/cursor.h"

namespace quon::runtime::selection::rects {

namespace {

float current_height(const Core& rt, NodeId id, bool& found) {
  const auto t = rt.scroll_stage.growth.find(id);
  found = t != rt.scroll_stage.growth.end();
  return found ? t->second.current : 0;
}

}  // namespace

float row_shift(const Core& rt, std::span<const Node> table, uint32_t index) {
  float shift = 0;
  const bool current = table.data() == rt.nodes.data();
  for (uint32_t c = index; table[c].parent && *table[c].parent < table.size();) {
    const uint32_t p = *table[c].parent;
    // Only a virtual list's rows are drawn off their laid-out tops while heights animate.
    const auto s = rt.commit_state.virtual_lists.contains(table[p].key_path)
                       ? rt.scroll_stage.stacks.find(table[p].id)
                       : rt.scroll_stage.stacks.end();
    if (s != rt.scroll_stage.stacks.end()) {
      const scroll::Stack& S = s->second;
      const NodeId id = table[c].id;
      const auto T = S.offsets.find(id);
      if (current && T != S.offsets.end()) {
        // Where the row is drawn: below the current heights of the rows above it.
        float H = 0;
        uint32_t n = 0;
        for (const NodeId row : S.rows) {
          if (row == id) break;
          bool found = false;
          const float h = current_height(rt, row, found);
          if (found) H += h, ++n;
        }
        shift += S.lead_inset + H + float(n) * S.row_gap - T->second;
      } else if (S.running) {
        for (uint32_t k = p + 1; k < c; ++k) {
          if (table[k].parent != p) continue;
          bool found = false;
          const float h = current_height(rt, table[k].id, found);
          if (found) shift += h - table[k].rect.h;
        }
      }
    }
    if (table[c].anchored()) break;
    c = p;
  }
  return shift;
}

std::optional<Box> caret_rect(const Core& rt, std::span<const Node> table, uint32_t index) {
  if (index >= table.size()) return std::nullopt;
  const Node& n = table[index];
  if (!n.text || !n.text_layout || !n.input || !n.input->edit.focused) return std::nullopt;
  const TextSpec& spec = *n.text;
  const text::TextLayout& layout = *n.text_layout;
  const edit::TextEdit& e = n.input->edit;
  const float s = rt.scale;
  const Box b = scroll::sticky::anchored_target(table, rt.scroll_stage.scrolls, index,
                                                rt.viewport[0], rt.viewport[1]);
  float x = selection::links::origin(n, spec, layout, b, s, 1)[0];
  const float y = b.y0 + row_shift(rt, table, index) + n.content_inset[1];
  const size_t caret = commit::text_layout::caret_offset(e, spec.content.size(), e.hides_length());
  if (n.input->single_line != 0 || e.line_mode == edit::LineMode::SingleLine) {
    const auto stored = rt.paint_state.line_scrolls.find(n.key_path);
    const float previous = stored == rt.paint_state.line_scrolls.end() ? 0 : stored->second;
    const float visible = s * ((b.x1 - n.content_inset[2]) - (b.x0 + n.content_inset[0]));
    x -= commit::text_layout::single_line_offset(caret, layout, previous, s, visible) / s;
  }
  const text::cursor::Cursor at = text::text_layout::cursor_at(layout, uint32_t(caret), false);
  const text::cursor::Rect g = text::cursor::cursor_geometry(at, layout, 1.5 * s);
  // Without a line the caret is as tall as the text's line, in points.
  const float h = g.bottom > g.top               ? float((g.bottom - g.top) / s)
                  : spec.font.line_height > 0.0f ? spec.font.line_height
                                                 : 1.25f * spec.font.size;
  const float left = x + float(g.left / s), top = y + float(g.top / s);
  return Box{left, top, left + 1.5f, top + h};
}

void range_rects(const Core& rt, std::span<const Node> table, uint32_t index, uint64_t start,
                 uint64_t end, std::vector<Box>& out) {
  const Node& n = table[index];
  if (!n.text || !n.text_layout) return;
  const uint64_t L = n.text->content.size();
  if (start >= std::min(end, L)) return;
  uint64_t a = start, b = std::min(end, L);
  if (n.elided) {
    const auto [f, g] = *n.elided;
    a = a <= f ? a : a < g ? f : a - g + f + 3;
    b = b <= f ? b : b < g ? f + 3 : b - g + f + 3;
  }
  const frame::ReadBox r = frame::read_layout_rect(rt, table, index, true);
  const Box rect{r[0], r[1], r[0] + r[2], r[1] + r[3]};
  const auto o = selection::links::origin(n, *n.text, *n.text_layout, rect, rt.scale, 1);
  const double s = rt.scale;
  for (const text::cursor::LineBox& x :
       text::cursor::range_boxes(*n.text_layout, uint32_t(a), uint32_t(b), true)) {
    const double left = o[0] + x.left / s, top = o[1] + x.top / s;
    const double w = (x.right - x.left) / s, h = (x.bottom - x.top) / s;
    out.push_back({float(left), float(top), float(left) + float(w), float(top) + float(h)});
  }
}

std::vector<commit::SelectionRange> keyed_ranges(std::span<const selection::Range> ranges,
                                                 std::span<const Node> table) {
  std::vector<commit::SelectionRange> out;
  out.reserve(ranges.size());
  for (const selection::Range& r : ranges)
    out.push_back({table[r.node].key_path, uint32_t(r.start), uint32_t(r.end)});
  return out;
}

std::vector<Box> keyed_range_rects(const Core& rt, std::span<const commit::SelectionRange> ranges,
                                   std::span<const Node> table) {
  std::vector<Box> out;
  for (const commit::SelectionRange& r : ranges) {
    for (uint32_t i = 0; i < table.size(); ++i) {
      if (table[i].key_path != r.key_path) continue;
      range_rects(rt, table, i, r.start, r.end, out);
      break;
    }
  }
  return out;
}

}  // namespace quon::runtime::selection::rects
