// Scroller moves made at once by the turn's request passes.
#include "quon/runtime/scroll/jumps.h"

#include <algorithm>

#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"

namespace quon::runtime::scroll {

bool jump_by(Core& rt, uint32_t scroller, Axis axis, double delta) {
  ScrollState* st = scroll_state(rt, rt.nodes[scroller].id);
  if (!st) return false;
  const bool v = axis == kVertical;
  double& offset = v ? st->offset_y : st->offset_x;
  const double max = v ? st->max_y : st->max_x;
  const double before = offset;
  offset = std::clamp(offset + delta, 0.0, max);
  (v ? st->velocity_y : st->velocity_x) = 0;
  (v ? st->glide_y : st->glide_x).reset();
  if (v) st->pinned = sticks_to_end(rt.nodes[scroller]) && offset >= max - 0.5;
  st->input_moved = true;
  return offset != before;
}

std::optional<EndPin> pin_to_end(Core& rt, NodeId scroller) {
  ScrollState* st = scroll_state(rt, scroller);
  if (!st) return std::nullopt;
  const EndPin pin{st->offset_y, st->glide_y};
  st->offset_y = st->max_y;
  st->pinned = true;
  st->glide_y.reset();
  st->target_y.reset();
  st->velocity_y = 0;
  return pin;
}

void back_to_end(Core& rt, NodeId scroller) {
  if (ScrollState* st = scroll_state(rt, scroller)) st->offset_y = st->max_y;
}

void glide_to_end(Core& rt, NodeId scroller, double from, float velocity) {
  ScrollState* st = scroll_state(rt, scroller);
  if (!st) return;
  st->offset_y = from;
  st->pinned = false;
  st->glide_y = velocity;
  st->spring.reset();
}

void rest_at_end(Core& rt, NodeId scroller, bool pinned) {
  ScrollState* st = scroll_state(rt, scroller);
  if (!st) return;
  st->offset_y = st->max_y;
  st->pinned = pinned;
}

}  // namespace quon::runtime::scroll
