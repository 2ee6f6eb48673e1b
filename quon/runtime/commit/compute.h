// The layout computation every commit path ends with: the engine over the store, limits for
// anchored pop-ups that fit on neither side of their target, placed rectangles and the text
// laid out for its final width.
#pragma once

#include <cstddef>
#include <span>

#include "quon/element/memo.h"
#include "quon/runtime/commit/layout_pass.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/types.h"

namespace quon::runtime::commit {

struct ComputeInputs {
  Viewport viewport;
  TextMeasure measure;
  const NodeMap<scroll::ScrollState>* scrolls = nullptr;
  // Subtrees flatten restored whole from the last table, in table order: the placing walk
  // steps over one whose root stays where it was and whose slots below it kept their layouts.
  std::span<const quon::memo_reuse::ReusedSpan> restored;
};

// Lays out the first `count` nodes from `root`; returns how many anchored nodes were limited.
// The store's kept counts tell what the placing walk found still in place.
size_t compute(LayoutStore& store, SlotId root, std::span<Node> nodes, size_t count,
               const ComputeInputs& in);

// Each node's rect and abs from its placed rectangle.
void place_rects(std::span<Node> nodes);

// The largest extent (points) an anchored node of extent `size` may keep when it fits on
// neither side of its target: none when it fits on one. `before` and `after` are the room on
// the two sides; `zoom` scales the node's extent and divides the limit.
std::optional<float> anchor_limit(float size, float before, float after, float zoom);

}  // namespace quon::runtime::commit
