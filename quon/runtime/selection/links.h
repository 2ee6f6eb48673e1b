// Links in text: where a text's layout sits in its rectangle, link ranges through elision,
// where links lie on screen and which is under a point, which link of a text is hovered,
// pressed or focused this frame, and the effects those states paint: glyph colours and
// backgrounds, borders and underlines merged into the text's own decorations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quon/element/color.h"
#include "quon/element/text_spec.h"
#include "quon/runtime/types.h"
#include "quon/text/cursor.h"
#include "quon/text/decoration.h"
#include "quon/text/text_layout.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::selection::links {

// The top-left corner of the layout inside `rect` (points), for the node drawn at `scale` with
// `ratio` device pixels per point: the paddings, then for a text that does not wrap its
// alignment, with the layout's width rounded up to whole device pixels first.
std::array<float, 2> origin(const Node& node, const TextSpec& text, const text::TextLayout& layout,
                            const Box& rect, float ratio, float scale);

// The byte length of the drawn text, with an elided stretch shown as a three-byte ellipsis.
uint32_t layout_len(const Node& node, const TextSpec& text);
// A source range [start, end) in the drawn text: a range ending in the elided stretch stops
// before the ellipsis, one starting there starts after it, one spanning it covers it.
std::pair<uint32_t, uint32_t> drawn(const Node& node, uint32_t start, uint32_t end);
// The line boxes of a drawn range, both ends clamped to the drawn length.
std::vector<text::cursor::LineBox> boxes(const text::TextLayout& layout, uint32_t drawn_length,
                                         uint32_t start, uint32_t end);

struct LinkBox {
  uint32_t link = 0;  // index in the element's text
  Box rect;           // points, in the space of the rectangle the boxes were made for
};

// The boxes of the links of the node's text for the node placed at `rect`, in link order and
// within a link in line order: a link broken over lines gives one box per line.
std::vector<LinkBox> link_boxes(const Core& rt, uint32_t node, const Box& rect);

// The first link whose box holds the window point (half-open on both axes), where the last
// paint placed the node, through its turn when it has one.
std::optional<uint32_t> link_at(const Core& rt, uint32_t node, float x, float y);

// The links of a node's text that are hovered, pressed (only while the pointer is over the
// pressed link) and focused with a visible focus ring.
struct LinkStates {
  std::optional<uint32_t> hover, press, focus;
  bool any() const { return hover || press || focus; }
  friend bool operator==(const LinkStates&, const LinkStates&) = default;
};
LinkStates link_states(const Core& rt, uint32_t node);
// A hash of every text node's link states, which changes whenever one of them does.
uint64_t states_stamp(const Core& rt);

// The effect of one link in a state: its drawn range, the paint of that state, the padding
// (points) of its box and whether the text has rings.
struct LinkEffect {
  uint32_t start = 0, end = 0;
  text::LinkPaint paint;
  float pad = 2;
  bool has_rings = false;
};

struct LinkFx {
  std::vector<LinkEffect> entries;

  // One entry per link in a state: press wins over hover and hover over focus; a paint that
  // sets nothing becomes an underline in the colour of the span at the link's start.
  static LinkFx collect(const Core& rt, uint32_t node, const LinkStates& states);
  bool empty() const { return entries.empty(); }
  // The text colour of the first entry holding the drawn byte that sets one.
  std::optional<Color> glyph_color(uint32_t byte) const;
  // Recolours the text's own boxes and underlines where the link's fall on them, and adds the
  // others; `s` converts points to layout units and (ox, oy) is the layout's origin there.
  void decos(const text::TextLayout& layout, uint32_t drawn_length, float ox, float oy,
             std::vector<text::PaintedDeco>& out, float s) const;
};

// The line boxes of source ranges of the node's text placed at `rect` (points) for the text
// drawn at `scale` with `ratio` device pixels per point: each range mapped into the drawn text
// and clamped to it, its boxes scaled from layout units into the rectangle's space; `f(i, box)`
// is called in range order, then line order.
template <class F>
void each_range_box(const Node& node, const text::TextLayout& layout, const Box& rect, float ratio,
                    float scale, size_t count, auto range_of, F&& f) {
  const auto [ox, oy] = origin(node, *node.text, layout, rect, ratio, scale);
  const float k = (scale > 0.0001f ? scale : 0.0001f) / ratio;
  const uint32_t length = layout_len(node, *node.text);
  for (uint32_t i = 0; i < count; ++i) {
    const auto [start, end] = range_of(i);
    const auto [a, b] = drawn(node, start, end);
    for (const text::cursor::LineBox& x : boxes(layout, length, a, b))
      f(i, Box{ox + float(x.left) * k, oy + float(x.top) * k, ox + float(x.right) * k,
               oy + float(x.bottom) * k});
  }
}

}  // namespace quon::runtime::selection::links
