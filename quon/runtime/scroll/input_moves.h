// What the input stage's wheel steps, flings, touches and wheel handlers do to scroll state:
// each works on the scroll state of a viewport (by node index, or by id for a touch's pan) and
// answers nothing when the viewport keeps none.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/wheel.h"

namespace quon::runtime::scroll {

// The viewport's scroll state for input to move; none before its first layout.
inline ScrollState* input_state_of(Core& rt, NodeId id) {
  const auto it = scroll::own(rt).scrolls.find(id);
  return it == scroll::own(rt).scrolls.end() ? nullptr : &it->second;
}

// A plain wheel step of `delta` points: the vertical offset moves within its range with any
// glide stopped, and a viewport that sticks to its bottom is pinned when it reaches it. True
// when the offset changed.
inline std::optional<bool> wheel_step(Core& rt, uint32_t viewport, float delta) {
  ScrollState* s = input_state_of(rt, rt.nodes[viewport].id);
  if (!s) return std::nullopt;
  const double largest = std::max(s->max_y, 0.0);
  const double before = s->offset_y;
  s->offset_y = std::clamp(before - double(delta), 0.0, largest);
  s->velocity_y = 0;
  s->glide_y.reset();
  s->input_moved = true;
  scroll::own(rt).moved_by_input = true;
  const bool sticks = commit::NodeCold::of(rt.nodes[viewport].cold).scroll_viewport & 1;
  s->pinned = sticks && s->offset_y >= largest - 0.5;
  return s->offset_y != before;
}

// A fling of `velocity` points per second down (or left) the axis: the viewport coasts, with
// any glide stopped and, vertically, no longer pinned. False without scroll state.
inline bool fling_y(Core& rt, uint32_t viewport, float velocity) {
  ScrollState* s = input_state_of(rt, rt.nodes[viewport].id);
  if (!s) return false;
  s->velocity_y = -velocity;
  s->pinned = false;
  s->glide_y.reset();
  return true;
}
inline bool fling_x(Core& rt, uint32_t viewport, float velocity) {
  ScrollState* s = input_state_of(rt, rt.nodes[viewport].id);
  if (!s) return false;
  s->velocity_x = -velocity;
  s->glide_x.reset();
  return true;
}

// A touch lands on the viewport: it stops coasting on the axis (vertically, its glide too).
// The offset it stopped at.
inline std::optional<double> catch_x(Core& rt, uint32_t viewport) {
  ScrollState* s = input_state_of(rt, rt.nodes[viewport].id);
  if (!s) return std::nullopt;
  s->velocity_x = 0;
  return s->offset_x;
}
inline std::optional<double> catch_y(Core& rt, uint32_t viewport) {
  ScrollState* s = input_state_of(rt, rt.nodes[viewport].id);
  if (!s) return std::nullopt;
  s->velocity_y = 0;
  s->glide_y.reset();
  return s->offset_y;
}

// A touch's pan puts the viewport's offset on the axis at `offset` (rubber band included); a
// vertical pan unpins it.
inline void pan_to(Core& rt, NodeId id, bool vertical, double offset) {
  ScrollState* s = input_state_of(rt, id);
  if (!s) return;
  (vertical ? s->offset_y : s->offset_x) = offset;
  if (vertical) s->pinned = false;
  s->input_moved = true;
  scroll::own(rt).moved_by_input = true;
}
// The pan ended: the viewport coasts on the axis at `velocity` points per second.
inline void coast(Core& rt, NodeId id, bool vertical, float velocity) {
  if (ScrollState* s = input_state_of(rt, id))
    (vertical ? s->velocity_y : s->velocity_x) = velocity;
}

// The wheel lock as a wheel step reaches the canvases' wheel handlers: the step binds the lock
// to its gesture (another gesture's lock starts over); a canvas that consumes a step of an
// undecided gesture takes the gesture, and one that is gone gives it up; after the step, a lock
// that routing moved to a later gesture rebinds unless a step of this one still waits.
inline void bind_wheel_step(Core& rt, uint64_t gesture) {
  scroll::own(rt).wheel.sync_gesture(gesture);
}
inline void give_wheel_to(Core& rt, std::string key) {
  scroll::own(rt).wheel.handler_key = std::move(key);
}
inline void drop_wheel_handler(Core& rt) {
  scroll::own(rt).wheel.handler_key.reset();
}
inline void wheel_step_done(Core& rt, uint64_t gesture) {
  WheelLock& after = scroll::own(rt).wheel;
  if (after.gesture != gesture && !wheel_queued_for(rt, gesture)) after.sync_gesture(after.gesture);
}

}  // namespace quon::runtime::scroll
