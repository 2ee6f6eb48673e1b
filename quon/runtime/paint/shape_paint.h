// Vector shapes as paint records: one stroke-segment record per polyline segment and one
// triangle record per triangle of a filled polygon; the shader does the antialiasing.
#pragma once

#include <array>
#include <vector>

#include "quon/element/shape.h"
#include "quon/runtime/paint/display_list.h"

namespace quon::runtime::paint::shape_paint {

// A shape point p lands at origin + p × scale. stroke_scale turns stroke widths into device
// pixels (one number, so a stretched shape keeps round strokes); opacity multiplies every
// colour's alpha. A stroke piece's `extra` bit 0 asks for round caps.
void push_shape(std::vector<Instance>& list, const Shape& shape, std::array<float, 2> origin,
                std::array<float, 2> scale, bool srgb_blend, const std::array<float, 4>& clip,
                const std::array<float, 4>& fade_widths, float stroke_scale, float opacity);

}  // namespace quon::runtime::paint::shape_paint
