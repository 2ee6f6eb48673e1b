// Link boxes and hit tests on the last painted frame, link states from the input stage, and
// the link effects painting draws.
#include "quon/runtime/selection/links.h"

#include <algorithm>
#include <cmath>

#include "base/fx_hash.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/local_point.h"

namespace quon::runtime::selection::links {

namespace {

Color from_text(const text::Color& c) {
  return {c.r, c.g, c.b, c.a};
}

text::Color to_text(const Color& c) {
  return {c.r, c.g, c.b, c.a};
}

float paint_scale(const Core& rt, uint32_t node) {
  const auto& scales = rt.paint_state.presented_scales;
  return node < scales.size() && scales[node] > 0 ? scales[node] : 1.0f;
}

// The fallback paint: an underline in the colour of the first span holding `start` that sets
// one, else in the text colour.
text::LinkPaint plain_underline(const TextSpec& spec, uint32_t start) {
  text::LinkPaint p;
  p.underline = to_text(spec.color);
  for (const text::Span& s : spec.spans) {
    if (s.start <= start && start < s.end && s.color) {
      p.underline = *s.color;
      break;
    }
  }
  return p;
}

// The line's runs that draw glyphs over [start, end), and its right edge.
struct LineExtent {
  float ascent = 0, descent = 0, right = 0;
};

LineExtent extent_of(const text::TextLayout& layout, const text::LayoutLine& line, uint32_t start,
                     uint32_t end) {
  LineExtent e;
  const uint32_t last = std::min<uint32_t>(line.item_end, uint32_t(layout.runs.size()));
  for (uint32_t i = line.item_begin; i < last; ++i) {
    const text::LayoutRun& r = layout.runs[i];
    e.right = std::max(e.right, r.x + r.advance);
    if (r.start < end && start < r.end) {
      e.ascent = std::max(e.ascent, r.ascent);
      e.descent = std::max(e.descent, std::fabs(r.descent));
    }
  }
  return e;
}

bool near(float a, float b) {
  return std::fabs(a - b) <= 1.5f;
}

void recolour(text::PaintedDeco& d, const text::LinkPaint& p, float s) {
  if (p.background) d.fill = *p.background;
  if (p.border) {
    d.has_border = 1;
    d.border_color = *p.border;
    d.border_width = s * p.border_width;
  }
}

// The link's box over one line piece, merged into the text's own boxes where they coincide.
void box_deco(const LinkEffect& e, const text::TextLayout& layout, const text::cursor::LineBox& b,
              float ox, float oy, std::vector<text::PaintedDeco>& out, float s) {
  const float left = ox + float(b.left) - s * e.pad;
  const float width = float(b.right - b.left) + 2 * s * e.pad;
  const float right = left + width;
  float top = std::round(oy + float(b.top)), bottom = std::round(oy + float(b.bottom));
  if (b.line < layout.lines.size()) {
    const text::LayoutLine& line = layout.lines[b.line];
    const LineExtent x = extent_of(layout, line, e.start, e.end);
    if (x.ascent > 0 || x.descent > 0) {
      top = std::round(oy + line.baseline - x.ascent - s);
      bottom = std::round(oy + line.baseline + x.descent + s);
    }
  }
  auto candidate = [&](const text::PaintedDeco& d) {
    return d.radius > 0 && d.x >= left - 1.5f && d.x + d.width <= right + 1.5f &&
           top < d.y + d.height && d.y < bottom;
  };
  bool all = false;
  if (e.has_rings) {
    bool bordered = false, at_left = false, at_right = false;
    for (const text::PaintedDeco& d : out) {
      if (!candidate(d)) continue;
      bordered |= d.has_border != 0;
      at_left |= near(d.x, left);
      at_right |= near(d.x + d.width, right);
    }
    all = bordered && at_left && at_right;
  }
  bool matched = false;
  for (text::PaintedDeco& d : out) {
    if (!candidate(d) || (!all && !(near(d.x, left) && near(d.width, width)))) continue;
    recolour(d, e.paint, s);
    matched = true;
  }
  if (matched) return;
  text::PaintedDeco d;
  if (e.paint.border) {
    d.has_border = 1;
    d.border_color = *e.paint.border;
    d.border_width = s * e.paint.border_width;
  }
  d.x = left, d.y = top, d.width = width, d.height = bottom - top;
  if (e.paint.background) d.fill = *e.paint.background;
  d.radius = 4 * s;
  d.reveal = e.end == 0 ? 0 : e.end - 1;
  out.push_back(d);
}

void underline_deco(const LinkEffect& e, const text::TextLayout& layout,
                    const text::cursor::LineBox& b, float ox, float oy,
                    std::vector<text::PaintedDeco>& out, float s) {
  const text::LayoutLine& line = layout.lines[b.line];
  const float y = std::round(oy + line.baseline + 2 * s);
  const float left = std::round(std::round(float(b.left)) + ox);
  const float R = extent_of(layout, line, 0, 0).right;
  const float x1 = float(b.right);
  // A box ending at the line's last glyph covers that glyph whole.
  const float right =
      x1 >= R - 0.01f ? std::round(std::ceil(x1 - 0.001f) + ox) : std::round(std::round(x1) + ox);
  const float width = right - left;
  for (text::PaintedDeco& d : out) {
    if (d.radius == 0 && near(d.x, left) && near(d.width, width) && near(d.y, y)) {
      d.fill = *e.paint.underline;
      return;
    }
  }
  text::PaintedDeco d;
  d.x = left, d.y = y, d.width = width, d.height = std::max(s, 1.0f);
  d.fill = *e.paint.underline;
  out.push_back(d);
}

}  // namespace

std::array<float, 2> origin(const Node& node, const TextSpec& text, const text::TextLayout& layout,
                            const Box& rect, float ratio, float scale) {
  float x = rect.x0 + scale * node.content_inset[0];
  const float y = rect.y0 + scale * node.content_inset[1];
  if (!text.wrap && text.align != TextAlign::Start) {
    const float room = rect.x1 - scale * node.content_inset[2];
    const float W = std::ceil(scale * layout.width) / ratio;
    x = text.align == TextAlign::Centre ? x + (room - x - W) / 2 : room - W;
  }
  return {x, y};
}

uint32_t layout_len(const Node& node, const TextSpec& text) {
  const uint32_t n = uint32_t(text.content.size());
  if (!node.elided) return n;
  const auto [es, ee] = *node.elided;
  if (n <= es) return n;
  if (n < ee) return es + 3;
  return n - ee + es + 3;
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

std::vector<text::cursor::LineBox> boxes(const text::TextLayout& layout, uint32_t drawn_length,
                                         uint32_t start, uint32_t end) {
  start = std::min(start, drawn_length);
  end = std::min(end, drawn_length);
  if (start >= end) return {};
  return text::cursor::range_boxes(layout, start, end, false);
}

std::vector<LinkBox> link_boxes(const Core& rt, uint32_t node, const Box& rect) {
  std::vector<LinkBox> out;
  const Node& n = rt.nodes[node];
  if (!n.text || n.text->links.empty() || !n.text_layout) return out;
  const std::vector<text::Link>& ls = n.text->links;
  each_range_box(
      n, *n.text_layout, rect, rt.scale, paint_scale(rt, node), ls.size(),
      [&](uint32_t i) {
        return std::pair{ls[i].start, ls[i].end};
      },
      [&](uint32_t i, const Box& b) {
        out.push_back({i, b});
      });
  return out;
}

std::optional<uint32_t> link_at(const Core& rt, uint32_t node, float x, float y) {
  if (node >= rt.nodes.size()) return std::nullopt;
  const Node& n = rt.nodes[node];
  if (!n.text || n.text->links.empty()) return std::nullopt;
  const selection::LocalPoint p = selection::node_local_point(rt, node, x, y);
  const auto [px, py] = p.point;
  for (const LinkBox& b : link_boxes(rt, node, p.rect))
    if (b.rect.x0 <= px && px < b.rect.x1 && b.rect.y0 <= py && py < b.rect.y1) return b.link;
  return std::nullopt;
}

LinkStates link_states(const Core& rt, uint32_t node) {
  LinkStates s;
  const Node& n = rt.nodes[node];
  const input::InputState& in = rt.input_state;
  const input::PointerState& p = in.pointer;
  if (p.inside && p.hover_key && *p.hover_key == n.key_path) s.hover = link_at(rt, node, p.x, p.y);
  if (p.press_key && *p.press_key == n.key_path && p.pressed_link &&
      p.pressed_link->key == n.key_path && s.hover && *s.hover == p.pressed_link->index)
    s.press = s.hover;
  if (in.focused_link && in.focus_visible && in.focus && *in.focus == n.key_path)
    s.focus = uint32_t(*in.focused_link);
  return s;
}

namespace {

// The nodes whose key path is `path`: through the id index when it describes the table,
// else by a scan.
template <class F>
void each_node_on_path(const Core& rt, std::string_view path, F&& f) {
  const auto& ids = rt.path_ids.path_ids;
  const auto& index = rt.commit_state.id_index;
  if (auto id = ids.find(path); id != ids.end() && index.size() == rt.nodes.size()) {
    auto at = index.find(id->second);
    if (at == index.end()) return;
    if (at->second < rt.nodes.size() && rt.nodes[at->second].id == id->second &&
        rt.nodes[at->second].key_path == path) {
      f(at->second);
      return;
    }
  }
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].key_path == path) f(i);
}

}  // namespace

uint64_t states_stamp(const Core& rt) {
  // Order-free, so that the sum does not depend on which nodes carry links.
  uint64_t sum = 0, count = 0;
  auto add = [&](uint32_t i) {
    const Node& n = rt.nodes[i];
    if (!n.text || n.text->links.empty()) return;
    const LinkStates s = link_states(rt, i);
    if (!s.any()) return;
    base::FxHasher h;
    h.add(n.id);
    for (const std::optional<uint32_t>& v : {s.hover, s.press, s.focus})
      h.add(v ? uint64_t(*v) + 1 : 0);
    sum += h.finish();
    ++count;
  };
  // A node has a link state only when the hover or the visible focus names it (a press needs
  // the hover on the same node), so only those paths are looked at.
  const input::InputState& in = rt.input_state;
  const std::string* hover =
      in.pointer.inside && in.pointer.hover_key ? &*in.pointer.hover_key : nullptr;
  const std::string* focus = in.focused_link && in.focus_visible && in.focus ? &*in.focus : nullptr;
  if (hover) each_node_on_path(rt, *hover, add);
  if (focus && !(hover && *hover == *focus)) each_node_on_path(rt, *focus, add);
  return sum ^ (count * 0x9E3779B97F4A7C15ull);
}

LinkFx LinkFx::collect(const Core& rt, uint32_t node, const LinkStates& states) {
  LinkFx fx;
  if (!states.any()) return fx;
  const Node& n = rt.nodes[node];
  if (!n.text) return fx;
  const TextSpec& spec = *n.text;
  for (uint32_t i = 0; i < spec.links.size(); ++i) {
    const text::Link& link = spec.links[i];
    const text::LinkPaint* paint = nullptr;
    if (states.press == i) {
      paint = link.press_paint ? &*link.press_paint : &link.hover_paint;
    } else if (states.hover == i) {
      paint = &link.hover_paint;
    } else if (states.focus == i) {
      paint = link.focus_paint ? &*link.focus_paint : &link.hover_paint;
    } else {
      continue;
    }
    LinkEffect e;
    e.paint = paint->sets_anything() ? *paint : plain_underline(spec, link.start);
    std::tie(e.start, e.end) = drawn(n, link.start, link.end);
    for (const text::Span& s : spec.spans) {
      if (s.start < link.end && link.start < s.end && s.background) {
        e.pad = s.background_pad;
        break;
      }
    }
    e.has_rings = !spec.rings.empty();
    fx.entries.push_back(e);
  }
  return fx;
}

std::optional<Color> LinkFx::glyph_color(uint32_t byte) const {
  for (const LinkEffect& e : entries)
    if (e.start <= byte && byte < e.end && e.paint.text_color)
      return from_text(*e.paint.text_color);
  return std::nullopt;
}

void LinkFx::decos(const text::TextLayout& layout, uint32_t drawn_length, float ox, float oy,
                   std::vector<text::PaintedDeco>& out, float s) const {
  for (const LinkEffect& e : entries) {
    for (const text::cursor::LineBox& b : boxes(layout, drawn_length, e.start, e.end)) {
      if (e.paint.background || e.paint.border) box_deco(e, layout, b, ox, oy, out, s);
      if (e.paint.underline && b.line < layout.lines.size())
        underline_deco(e, layout, b, ox, oy, out, s);
    }
  }
}

}  // namespace quon::runtime::selection::links
