// Stick to bottom: a viewport's vertical extent and tail row over its live children, the vertical
// glide, the tail stage and latch of the scroll step, and the paint build's tail following.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::scroll::scroll_bottom {

// What one scan over a viewport's live direct children finds: the folds of its extents (a NaN
// quantity never wins), its live row and its tail row. Empty without a live child.
struct Children {
  std::optional<double> extent;      // greatest child bottom below the viewport's top, a growth
                                     // stack ending where its rows' animated heights end
  std::optional<float> bottom;       // greatest child bottom
  std::optional<double> right;       // greatest child right beyond the viewport's left
  std::optional<uint32_t> live_row;  // the first that is a growth stack
  std::optional<uint32_t> greatest;  // the greatest bottom, the later one on ties
  std::optional<uint32_t> tail() const { return live_row ? live_row : greatest; }
};
Children live_children(const Core& rt, uint32_t viewport);

// Content height minus viewport height over the live direct children; may be negative.
double tail_rows(const Core& rt, uint32_t viewport);
double tail_rows(const Core& rt, uint32_t viewport, const Children& children);
// The first live direct child that is a growth stack.
std::optional<uint32_t> row_live(const Core& rt, uint32_t viewport);
// The live row, else the live child with the greatest bottom (the later one on ties).
std::optional<uint32_t> next_row(const Core& rt, uint32_t viewport);
std::partial_ordering bottom_order(const Core& rt, uint32_t viewport, uint32_t a, uint32_t b);
// How far the row is presented from its layout place beyond the viewport's own displacement,
// with B the bottom of the viewport's painted rectangle.
std::optional<double> row_presented(const Core& rt, uint32_t viewport, uint32_t row, float B);
// The offset to paint while a pinned viewport follows its tail row's presented motion.
std::optional<double> follow_tail(const Core& rt, uint32_t viewport, float B);
// One spring step of the vertical glide toward `target_y` or the bottom; true while it runs.
bool glide(ScrollState& state, float dt);

// The greatest child bottom less the child's growth room; none without a live child.
std::optional<float> settled_bottom(const Core& rt, uint32_t viewport);
// max(the trail inset of the child's stack − its bottom padding, 0); 0 without a stack.
float growth_room(const Core& rt, uint32_t child);

// What the tail stage found for one viewport, used again by the pinned rule and the latch.
struct Tail {
  bool growing = false;
  double offset = 0;  // T: puts the content bottom at the viewport bottom
  bool listed_growing = false;
};

// Steps 1-4 of the stick-to-bottom stage: tail offset, interruption and the follow glide.
Tail tail_stage(const Core& rt, uint32_t viewport, ScrollState& state, double extent,
                const Children& children);
// The offset the pinned rule holds a pinned viewport at.
double pinned_offset(const ScrollState& state, const Tail& tail);
// After the offset is limited: `tail_y`, and the latch of a viewport that sticks to the bottom.
void latch(ScrollState& state, const Tail& tail, bool sticks);

}  // namespace quon::runtime::scroll::scroll_bottom
