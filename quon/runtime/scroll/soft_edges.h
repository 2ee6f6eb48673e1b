// Soft edges: which fade applies to one side of a node, whether a rectangle reaches into a fade
// band, and how far a scroll edge's fade extends while content starts to scroll past it.
#pragma once

#include <array>
#include <cstdint>

#include "quon/runtime/types.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::scroll::soft_edges {

// A fade: its width and the line its band starts from (device pixels); the band runs |width|
// inward from the line. No fade is width 0 at the far line (-1e6 left and top, 1e6 right and
// bottom).
struct EdgeFade {
  float width = 0;
  float line = 0;
  friend bool operator==(const EdgeFade&, const EdgeFade&) = default;
};

// The fade on side k (0 left, 1 top, 2 right, 3 bottom) of the node, inherited from `root`'s
// parent's paint state down through the soft edges of `root`'s descendants on the way to the
// node (root itself excluded); with `inner`, none when the node's own inner set has no fade on
// that side. Reads the last paint's states and rectangles, so the nodes must have been painted.
EdgeFade edge_at(const Core& rt, uint32_t node, uint32_t root, uint8_t side, bool inner);

// Whether the rectangle reaches into one of the fade bands (widths in side order, a NaN width
// counting as none) of the edges, within the bound.
bool in_fade(const Box& rect, const Box& bound, const std::array<float, 4>& widths,
             const Box& edges);

}  // namespace quon::runtime::scroll::soft_edges

namespace quon::runtime::scroll::scroll_edge {

// The share m in [0, 0.995] of a scroll edge's fade that lies outside the edge when the
// content is scrolled t of the full distance past it: 1 − m is the x in [0, 1] with
// 3x² − 2x³ = t.
float partial_share(float t);
// The length of a fade of `size` at t: 0 for t ≤ 0, size for t ≥ 1, else size / (1 − m).
float partial(float size, float t);

}  // namespace quon::runtime::scroll::scroll_edge
