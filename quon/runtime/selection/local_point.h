// Where a window point falls for a node the last paint placed, through its turn when it has one.
#pragma once

#include <array>
#include <cstdint>

#include "quon/runtime/types.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::selection {

struct LocalPoint {
  Box rect;                    // points: the turned rectangle, or the placed or layout one
  std::array<float, 2> point;  // the window point, mapped into the turn's space when turned
};

// For a turned node its turned rectangle and the point in the turn's space; otherwise its
// placed rectangle when that has a positive width or height (else its layout rectangle) and
// the point unchanged.
LocalPoint node_local_point(const Core& rt, uint32_t node, float x, float y);

// Where the last paint placed the node (points), or its layout rectangle when it was not painted.
Box node_rect(const Core& rt, uint32_t node);

}  // namespace quon::runtime::selection
