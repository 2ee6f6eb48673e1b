// Record constructors for text and simple boxes: inline glyphs and images, zoomed glyphs and
// plain rounded rectangles.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "quon/runtime/paint/display_list.h"
#include "quon/text/glyph_quad.h"

namespace quon::runtime::paint::paint_helpers {

// Where the image atlas placed an inline image: its texel rectangle, page and whether the
// stored texels are premultiplied.
struct ImagePlace {
  std::array<uint32_t, 4> texels{};  // x, y, width, height
  uint64_t page = 0;
  bool premultiplied = false;
};
// Places the text system's inline image `entry` for a drawing size; nothing when it cannot.
using PlaceImage = std::function<std::optional<ImagePlace>(uint32_t entry, float w, float h)>;

// A glyph record, or an image record for an inline image (nothing when it is not placed).
std::optional<Instance> glyph_or_image(const text::GlyphQuad& quad, const PlaceImage& place,
                                       const std::array<float, 4>& colour,
                                       const std::array<float, 4>& clip,
                                       const std::array<float, 4>& fade);

// Maps the record through p -> to + factor * (p - from); an unscaled glyph keeps its atlas
// footprint so that it is sampled from it at the new size. Returns a copy of the result.
Instance zoom_glyph(Instance& record, std::array<float, 2> to, std::array<float, 2> from,
                    float factor);

// A filled rounded rectangle; rect is (x, y, width, height).
Instance rect_inst(const std::array<float, 4>& rect, const std::array<float, 4>& colour,
                   const std::array<float, 4>& clip, const std::array<float, 4>& fade,
                   float radius);

}  // namespace quon::runtime::paint::paint_helpers
