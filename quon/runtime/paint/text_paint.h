// The text path of content painting, shared by its files: where a text is placed in its node,
// and the steps that emit its paragraph decorations, field parts, decorations, selection,
// glyphs and caret, in that order.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quon/element/text_spec.h"
#include "quon/runtime/paint/content.h"
#include "quon/runtime/selection/links.h"
#include "quon/text/text_system.h"

namespace quon::runtime::scroll {
struct RevealState;
}  // namespace quon::runtime::scroll

namespace quon::runtime::paint::text_paint {

inline constexpr float kInf = std::numeric_limits<float>::infinity();

// Where a node's text lands this frame (device pixels).
struct Placement {
  float left = 0, right = 0;    // the text box's inner edges
  std::array<float, 2> at{};    // where the layout's (0, 0) lands for rectangles
  std::array<float, 2> snap{};  // glyphs are emitted at `at` − snap
};

// What placement reads of the node, the text part and the layout.
struct PlacementInputs {
  float pixel_scale = 1;
  float working_scale = 1;
  float node_width = 0;           // points
  std::array<float, 3> insets{};  // left, top, right (points)
  bool wrap = false;
  TextAlign align = TextAlign::Start;
  float layout_width = 0;  // device pixels at scale 1
};
Placement place(const ContentPaint& c, const PlacementInputs& in);
// Moves a single-line field's text by its scroll (layout units) and, when the text overflows
// the field, narrows the clip to the field's inner edges.
void scroll_field(Placement& at, float scroll, const PlacementInputs& in,
                  std::array<float, 4>& clip);

// Everything the text's emission steps share.
struct TextFrame {
  Core* rt = nullptr;
  uint32_t node = 0;
  const TextSpec* spec = nullptr;
  const text::TextLayout* layout = nullptr;
  Placement at;
  float P = 1, S = 1, R = 1;  // pixel, working and raster scale
  std::array<float, 4> clip = kNoClip;
  std::array<float, 4> fade_widths{};
  Color colour;  // straight content colour
  float opacity = 1;
  bool srgb = false;
  uint8_t scale_motion = 0;
  selection::links::LinkFx link_fx;
  std::optional<std::pair<uint32_t, uint32_t>> elision;  // the node's cut (start, end)

  std::array<float, 4> record_colour(const Color& c, float factor = 1) const;
  std::array<float, 2> glyph_origin() const {
    return {at.at[0] - at.snap[0], at.at[1] - at.snap[1]};
  }
};

// The text path of content painting: placement, then every step in its order.
void paint_text(Core& rt, uint32_t node, const ContentPaint& c, const RasterScales& rs,
                const Color& colour,
                std::span<const std::pair<NodeId, std::pair<uint32_t, uint32_t>>> selection,
                uint64_t& painted_glyphs);

// Whether a text flight still fades the node's old text out (the caret and the field parts
// wait for it).
bool departing(const Core& rt, const Node& node);

// A list marker of a paragraph's first line: x from the text's left (unscaled), y absolute.
struct Marker {
  enum class Kind : uint8_t { Bullet = 1, Number = 2 };
  float x = 0, y = 0;
  Kind kind = Kind::Bullet;
  uint8_t level = 0;
  uint32_t number = 0;
  friend bool operator==(const Marker&, const Marker&) = default;
};

// Paragraph decorations: code backgrounds, quotation bars, bullets and numbers.
// `drawn`, when given, receives the list markers in drawing order.
void emit_blocks(TextFrame& t, std::vector<Marker>* drawn = nullptr);
// Decorations (chips, underlines, rings, highlights, strikes, link effects), the icons inside
// pills and the static selection.
void emit_decorations(TextFrame& t,
                      std::span<const std::pair<NodeId, std::pair<uint32_t, uint32_t>>> selection);
// The node's word-by-word reveal, when it applies: it has words and the text is not drawn
// from a run layout.
const scroll::RevealState* revealing(const Core& rt, const Node& n, const TextSpec& spec);
// The text's glyphs, culled against the clip and coloured by span, highlight and link.
void emit_glyphs(TextFrame& t, uint64_t& painted_glyphs);

}  // namespace quon::runtime::paint::text_paint
