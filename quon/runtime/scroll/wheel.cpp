// Wheel gestures, the axis lock and horizontal wheel scrolling.
#include "quon/runtime/scroll/wheel.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/event_log.h"
#include "quon/runtime/input/gestures.h"
#include "quon/runtime/input/hit.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/input_time.h"
#include "quon/runtime/input/queue.h"
#include "quon/runtime/scroll/input_moves.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/tables.h"

namespace quon::runtime::scroll {

namespace {

// Event stamps have nanosecond resolution; their differences in seconds carry rounding.
constexpr double kStampSlack = 1e-9;

bool within(double now, double then, double limit) {
  return now - then <= limit + kStampSlack;
}

bool horizontal_candidate(const Core& rt, uint32_t i) {
  return input::scrolls_horizontally(rt.nodes[i]) && input::available(rt, i);
}

std::optional<uint32_t> locked_viewport(const Core& rt, const WheelLock& w) {
  if (!w.target) return std::nullopt;
  const auto& ids = rt.commit_state.id_index;
  const auto at = ids.find(*w.target);
  if (at == ids.end() || at->second >= rt.nodes.size() || rt.nodes[at->second].id != *w.target)
    return std::nullopt;
  if (!horizontal_candidate(rt, at->second)) return std::nullopt;
  return at->second;
}

}  // namespace

double wheel_clock(const Core& rt) {
  if (const std::optional<input::time::Instant> t = input::time::current()) return t->seconds();
  return input::input_now(rt);
}

bool wheel_queued(const Core& rt) {
  const auto& q = rt.input_state.actions.entries;
  return std::any_of(q.begin(), q.end(),
                     [](const input::Queued& e) { return e.kind() == input::ActionKind::Wheel; });
}

bool wheel_queued_for(const Core& rt, uint64_t gesture) {
  const auto& q = rt.input_state.actions.entries;
  return std::any_of(q.begin(), q.end(), [&](const input::Queued& e) {
    const auto* w = std::get_if<input::act::Wheel>(&e.action);
    return w && w->gesture == gesture;
  });
}

void scroll_wheel(Core& rt, const WheelInput& e) {
  WheelLock& w = scroll::own(rt).wheel;
  if (e.phase == element::GesturePhase::Began) begin_wheel_gesture(rt);
  const bool still = e.dx == 0 && e.dy == 0;
  if (still && e.phase == element::GesturePhase::Moved) return;
  const double now = wheel_clock(rt);
  if (!still) {
    input::hide_tooltip(rt);
    clear_keeps(rt);
    const float on_axis = w.axis == WheelLock::kHorizontal ? e.dx : e.dy;
    const bool idle_on_axis = !w.phased && w.locked_gesture == w.gesture &&
                              w.axis != WheelLock::kUndecided && on_axis == 0;
    const double threshold = w.phased ? 1.0 : 0.1;
    if (!w.ended_at && w.last_event_at && within(now, *w.last_event_at, threshold) &&
        !idle_on_axis) {
      w.last_event_at = now;
    } else {
      ++w.gesture;
      w.phased = w.momentum = false;
      w.ended_at.reset();
      w.last_event_at = now;
      if (!wheel_queued(rt)) w.rearm(w.gesture);
    }
  }
  const bool queued_here = wheel_queued_for(rt, w.gesture);
  auto queue = [&](std::vector<std::string> targets) {
    input::queue(rt,
                 input::act::Wheel{std::move(targets), e.dx, e.dy, e.x, e.y, e.phase, e.modifiers,
                                   uint8_t(w.momentum), uint8_t(e.precise), w.gesture});
  };
  const bool locked_here = w.locked_gesture == w.gesture;
  if (locked_here && w.handler_key) {
    queue({});
  } else if (!locked_here || w.axis == WheelLock::kUndecided || queued_here) {
    std::vector<std::string> targets = input::wheel_target(rt, e.x, e.y);
    if (!targets.empty() || queued_here)
      queue(std::move(targets));
    else
      route_wheel(rt, w.gesture, e.x, e.y, e.dx, e.dy);
  } else {
    route_wheel(rt, w.gesture, e.x, e.y, e.dx, e.dy);
  }
  if (e.phase == element::GesturePhase::Ended) w.ended_at = now;
}

void begin_wheel_gesture(Core& rt) {
  WheelLock& w = scroll::own(rt).wheel;
  const double now = wheel_clock(rt);
  const bool any_queued = wheel_queued(rt);
  const bool current_queued = wheel_queued_for(rt, w.gesture);
  const bool busy = w.locked_gesture == w.gesture
                        ? w.axis != WheelLock::kUndecided || w.handler_key || current_queued
                        : current_queued;
  if (busy && !w.momentum && w.ended_at && within(now, *w.ended_at, 0.05)) {
    w.momentum = true;
  } else {
    ++w.gesture;
    w.momentum = false;
    if (!any_queued) w.rearm(w.gesture);
  }
  w.phased = true;
  w.ended_at.reset();
  w.last_event_at = now;
}

void note_scroll_time(Core& rt) {
  scroll::own(rt).wheel.ended_at = wheel_clock(rt);
}

void end_wheel_gesture_record(Core& rt) {
  WheelLock& w = scroll::own(rt).wheel;
  ++w.gesture;
  w.last_event_at.reset();
  w.ended_at.reset();
  w.phased = w.momentum = false;
  if (!wheel_queued(rt)) w.rearm(w.gesture);
}

void route_wheel(Core& rt, uint64_t gesture, float x, float y, float dx, float dy) {
  if (dx == 0 && dy == 0) return;
  WheelLock& w = scroll::own(rt).wheel;
  w.sync_gesture(gesture);
  const float on_axis = w.axis == WheelLock::kHorizontal ? dx : dy;
  if (w.axis == WheelLock::kUndecided || (!w.phased && on_axis == 0)) {
    const std::optional<uint32_t> found =
        std::fabs(dx) > std::fabs(dy) ? input::horizontal_viewport_at(rt, x, y) : std::nullopt;
    w.axis = found ? WheelLock::kHorizontal : WheelLock::kVertical;
    w.target = found ? std::optional(rt.nodes[*found].id) : std::nullopt;
  }
  if (w.axis == WheelLock::kVertical) {
    if (dy != 0) input::wheel(rt, x, y, dy);
    return;
  }
  if (dx == 0) return;
  input::scroll_input_starts(rt);
  std::optional<uint32_t> viewport = locked_viewport(rt, w);
  if (!viewport) viewport = input::horizontal_viewport_at(rt, x, y);
  if (!viewport) return;
  ScrollState* s = input_state_of(rt, rt.nodes[*viewport].id);
  if (!s) return;
  const double before = s->offset_x;
  s->offset_x = std::min(std::max(before - double(dx), 0.0), std::max(s->max_x, 0.0));
  s->velocity_x = 0;
  s->glide_x.reset();
  s->input_moved = true;
  scroll::own(rt).moved_by_input = true;
  input::event_log::push(rt.log, fmt::format("wheel-x {}", dx));
  if (s->offset_x != before) input::scrolled_under_press(rt, *viewport);
}

}  // namespace quon::runtime::scroll
