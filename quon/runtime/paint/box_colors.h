// The colours of an element's box each frame: fill, border ring and bottom edge, and the
// overlay that stacks the focus highlight, hover and press colours.
#pragma once

#include <array>
#include <optional>

#include "quon/element/color.h"

namespace quon::runtime::paint::box_colors {

using Rgba = std::array<float, 4>;

// The fill shown in place of a system material that is not drawn natively.
Color material_fallback(bool dark);

// The element's colours as they stand this frame (animated values already read).
struct Sources {
  float opacity = 1;  // the box opacity: record opacity times the effect factor
  bool srgb = false;
  std::optional<Color> highlight;  // only when it shows on this element now
  Color hover;
  float hover_amount = 0;  // not clamped
  bool hover_considered = false;
  Color press;
  float press_amount = 0;
  bool press_considered = false;
  Color fill;
  bool material_native = false;  // the material shows in place of the fill
  float border_width = 0;        // device pixels
  Color border;
  std::optional<Color> bottom;    // the current bottom colour when the bottom edge is considered
  bool bottom_explicit = false;   // the element sets a bottom colour
  bool separate_overlay = false;  // gradients or a native surface lie between fill and overlay
};

// Premultiplied results. overlay and fill are not yet multiplied by the box opacity; border and
// bottom are.
struct Colors {
  Rgba overlay{};
  Rgba fill{};
  Rgba border{};
  std::optional<Rgba> bottom;  // only when the ring has a distinct bottom
  float width = 0;
  bool merged = false;
  bool ring_visible = false;
};

Colors compute(const Sources& in);

// c premultiplied by k, sRGB-encoded first when the frame blends in sRGB.
Rgba premul(const Color& c, bool srgb, float k);

}  // namespace quon::runtime::paint::box_colors
