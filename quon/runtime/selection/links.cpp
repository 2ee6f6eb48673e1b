// Link paints, link states, link ranges through elision, the link effects' rectangles and the
// links' boxes on screen.
#include "quon/runtime/selection/links.h"

#include <algorithm>

#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/text/cursor.h"

namespace quon::runtime::links {

namespace {

text::Color to_text(const Color& c) {
  return {c.r, c.g, c.b, c.a};
}

}  // namespace

LinkPaints paints_of(const TextSpec& text, size_t) {
  const text::Color c = text.rich_style.link;
  LinkPaint hover;
  hover.underline = Color{c.r, c.g, c.b, c.a};
  return {hover, std::nullopt, std::nullopt};
}

LinkState hovered_link(const Core& rt, uint32_t node) {
  const auto it = rt.paint_state.link_states.find(rt.nodes[node].id);
  return it == rt.paint_state.link_states.end() ? LinkState{} : it->second;
}

void set_link_state(Core& rt, uint32_t id, const LinkState& state) {
  rt.paint_state.link_states[id] = state;
}

std::pair<uint32_t, uint32_t> drawn(const Node& node, uint32_t start, uint32_t end) {
  if (!node.elided) return {start, end};
  const auto [cs, ce] = *node.elided;
  if (end <= cs) return {start, end};
  const int64_t d = int64_t(cs) + 3 - int64_t(ce);
  if (start >= ce) return {uint32_t(start + d), uint32_t(end + d)};
  const uint32_t s = start < cs ? start : cs + 3;
  const uint32_t e = end > ce ? uint32_t(end + d) : cs;
  return {s, std::max(s, e)};
}

void decos(std::span<const LinkPaintEntry> paints, const text::TextLayout& layout,
           uint32_t shown_length, float ox, float oy, std::vector<text::PaintedDeco>& out,
           float P) {
  for (const LinkPaintEntry& e : paints) {
    const uint32_t end = std::min(e.end, shown_length);
    if (e.start >= end) continue;
    for (const auto& b : text::cursor::range_boxes(layout, e.start, end, true)) {
      const float x = ox + float(b.left), y = oy + float(b.top);
      const float w = float(b.right - b.left), h = float(b.bottom - b.top);
      const float pad = e.padding * P;
      if (e.paint.background) {
        text::PaintedDeco d;
        d.x = x - pad, d.y = y, d.width = w + 2 * pad, d.height = h;
        d.fill = to_text(*e.paint.background);
        d.radius = text::kDecoRadius * P;
        d.reveal = e.start;
        out.push_back(d);
      }
      if (e.paint.underline) {
        const float baseline =
            b.line < layout.lines.size() ? layout.lines[b.line].baseline : float(b.bottom - b.top);
        text::PaintedDeco d;
        d.x = x, d.y = oy + baseline + P, d.width = w;
        d.height = std::max(e.paint.width * P, 1.0f);
        d.fill = to_text(*e.paint.underline);
        d.reveal = e.start;
        out.push_back(d);
      }
      if (e.paint.ring) {
        text::PaintedDeco d;
        d.has_border = 1;
        d.border_color = to_text(*e.paint.ring);
        d.border_width = std::max(e.paint.width * P, 1.0f);
        d.x = x - pad, d.y = y, d.width = w + 2 * pad, d.height = h;
        d.radius = text::kDecoRadius * P;
        d.reveal = e.start;
        out.push_back(d);
      }
    }
  }
}

std::optional<Color> glyph_color(std::span<const LinkPaintEntry> paints, uint32_t byte) {
  for (const LinkPaintEntry& e : paints) {
    if (byte >= e.start && byte < e.end && e.paint.text) return e.paint.text;
  }
  return std::nullopt;
}

std::vector<LinkBox> link_boxes(const Core& rt, uint32_t node, const Box& rect) {
  std::vector<LinkBox> out;
  const Node& n = rt.nodes[node];
  if (!n.text || n.text->links.empty() || !n.text_layout) return out;
  // Layouts are in device pixels, from the content box's top-left corner.
  const float s = rt.scale;
  const float ox = rect.x0 + n.content_inset[0], oy = rect.y0 + n.content_inset[1];
  for (uint32_t i = 0; i < n.text->links.size(); ++i) {
    const text::Link& l = n.text->links[i];
    for (const text::cursor::LineBox& b :
         text::cursor::range_boxes(*n.text_layout, l.start, l.end, false)) {
      out.push_back({i,
                     {ox + float(b.left) / s, oy + float(b.top) / s, ox + float(b.right) / s,
                      oy + float(b.bottom) / s}});
    }
  }
  return out;
}

std::optional<uint32_t> link_at(const Core& rt, uint32_t node, float x, float y) {
  const auto& placed = rt.paint_state.presented_rects;
  if (node >= rt.nodes.size() || node >= placed.size()) return std::nullopt;
  const auto& [px, py, w, h] = placed[node];
  for (const LinkBox& b : link_boxes(rt, node, {px, py, px + w, py + h}))
    if (x >= b.rect.x0 && y >= b.rect.y0 && x < b.rect.x1 && y < b.rect.y1) return b.link;
  return std::nullopt;
}

}  // namespace quon::runtime::links
