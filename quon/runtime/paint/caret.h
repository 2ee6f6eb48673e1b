// The caret of a focused text input: where its bar is drawn this frame (device pixels) and the
// rectangle reported to the window as the place of text input (points).
#pragma once

#include <array>
#include <optional>

#include "quon/runtime/types.h"
#include "quon/text/cursor.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::paint {

struct CaretPaint {
  std::array<float, 4> bar{};       // x y w h, device pixels
  std::array<float, 4> reported{};  // x y w h, points
};

// What the caret geometry needs besides the cursor's box.
struct CaretFrame {
  float x0 = 0;   // the text's left edge after alignment and scroll, device pixels
  float top = 0;  // the content's top edge
  float box_left = 0;
  float zoom = 1;
  float scale = 1;  // device pixels per point
  bool keep_phase = false;
  float font_size = 13;
  float line_height = 0;  // points; 0 or less: 1.25 × the font size
};

// The bar and reported rectangle for the cursor's box `g` (layout units).
CaretPaint caret_from_geometry(const CaretFrame& f, const text::cursor::Rect& g);

// The left edge of a text of `layout_width` (device pixels at zoom 1) aligned in [left, right]:
// at its start, centred, or at its end.
float aligned_left(float left, float right, float zoom, float layout_width, TextAlign align,
                   bool fixed_start);

namespace paint_helpers {

// The caret of the node's field, lined up with its text as content painting draws it; none
// without a text part, layout or edit. `box` is the painted box (left, top, right, bottom).
std::optional<CaretPaint> input_caret(Core& rt, uint32_t node, const Box& box, bool keep_phase,
                                      float zoom, float scale);

}  // namespace paint_helpers

}  // namespace quon::runtime::paint
