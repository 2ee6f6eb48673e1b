// What painting asks of links: the paints a link takes in each state, which link of a text is
// hovered, pressed or focused, where a link lies in elided text, and the link effects'
// decoration rectangles and glyph colours, and where links lie on screen. Pointer and keyboard
// input fill the link states.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quon/element/color.h"
#include "quon/element/text_spec.h"
#include "quon/runtime/types.h"
#include "quon/text/decoration.h"
#include "quon/text/text_layout.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::links {

// How a link is painted in one state: its text colour, a background, an underline of `width`
// points and a ring (straight RGBA each).
struct LinkPaint {
  std::optional<Color> text;
  std::optional<Color> background;
  std::optional<Color> underline;
  float width = 1;
  std::optional<Color> ring;
  bool sets_colour() const { return text || background || underline || ring; }
};

struct LinkPaints {
  std::optional<LinkPaint> hover, press, focus;
};

// A text part's links are underlined in the rich style's link colour while hovered; pressing
// and keyboard focus take the hover paint.
LinkPaints paints_of(const TextSpec& text, size_t link);

// The link under the pointer, the pressed link and the keyboard-focused link of a node's text.
struct LinkState {
  std::optional<uint32_t> hovered, pressed, focused;
  friend bool operator==(const LinkState&, const LinkState&) = default;
};
LinkState hovered_link(const Core& rt, uint32_t node);
// Records the links' state of the node with id `id`, which the next paint build shows.
void set_link_state(Core& rt, uint32_t id, const LinkState& state);

// The link's range [start, end) in the shown text of an elided node.
std::pair<uint32_t, uint32_t> drawn(const Node& node, uint32_t start, uint32_t end);

// One painted link: its shown range, its paint, the horizontal padding (points) of its
// background and whether the text has rings.
struct LinkPaintEntry {
  uint32_t start = 0, end = 0;
  LinkPaint paint;
  float padding = 2;
  bool has_rings = false;
};

// Appends per line box of each link's range (clamped to the shown length): the background
// (rounded, padded), the underline (square, below the baseline) and the ring (bordered).
void decos(std::span<const LinkPaintEntry> paints, const text::TextLayout& layout,
           uint32_t shown_length, float ox, float oy, std::vector<text::PaintedDeco>& out, float P);
// The text colour of the first link paint whose range holds the byte and that sets one.
std::optional<Color> glyph_color(std::span<const LinkPaintEntry> paints, uint32_t byte);

struct LinkBox {
  uint32_t link = 0;  // index in the element's text
  Box rect;           // points
};

// The boxes of the links of the node's text, in text order, for the node painted at `rect`
// (points); a link broken over lines gives one box per line.
std::vector<LinkBox> link_boxes(const Core& rt, uint32_t node, const Box& rect);

// The link of the node's text under the point (window points), where the last paint placed it.
std::optional<uint32_t> link_at(const Core& rt, uint32_t node, float x, float y);

}  // namespace quon::runtime::links
