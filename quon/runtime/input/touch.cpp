// The touch decision, the pan with its rubber band, and the release fling.
#include "quon/runtime/input/touch.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "quon/element/handlers.h"
#include "quon/runtime/core.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/scroll/input_moves.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::input {

namespace {

using Tracking = TouchTrack::Tracking;
using Mode = TouchTrack::Mode;

std::optional<uint32_t> node_of_id(const Core& rt, uint64_t id) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].id == id) return i;
  return std::nullopt;
}

const scroll::ScrollState* state_of_id(const Core& rt, uint64_t id) {
  const auto it = rt.scroll_stage.scrolls.find(id);
  return it == rt.scroll_stage.scrolls.end() ? nullptr : &it->second;
}

void start_pan(TouchTrack& t, uint64_t node, double origin, PanAxis axis) {
  t.pan_node = node;
  t.pan_origin = origin;
  t.pan_touching = true;
  t.pan_axis = axis;
}

void started(Core& rt, uint64_t id, float x, float y, double time) {
  TouchTrack& t = input::own(rt).touch;
  if (t.tracking != Tracking::None) return;
  bool caught = false;
  if (const std::optional<uint32_t> h = horizontal_viewport_at(rt, x, y)) {
    const uint64_t node = rt.nodes[*h].id;
    const std::optional<double> offset = scroll::catch_x(rt, *h);
    if (t.pan_axis == PanAxis::Horizontal && t.pan_node == node) {
      t.pan_touching = caught = true;
      t.pan_origin = offset.value_or(0);
    }
  }
  const std::optional<uint32_t> v = vertical_viewport_at(rt, x, y);
  const std::optional<double> v_offset = v ? scroll::catch_y(rt, *v) : std::nullopt;
  if (v_offset && !caught) start_pan(t, rt.nodes[*v].id, *v_offset, PanAxis::Vertical);
  input::pointer_motion(rt, true, x, y);
  input::pointer_pressed(rt, x, y);
  t.tracking = v_offset ? Tracking::Scroller : Tracking::Free;
  t.scroller = v ? rt.nodes[*v].id : 0;
  t.touch_id = id;
  t.start_x = x;
  t.start_y = y;
  t.last_time = time;
  t.last_along = t.velocity = 0;
  t.horizontal = false;
  t.mode = Mode::Undecided;
}

void decide(Core& rt, float dx, float dy, float x, float y) {
  TouchTrack& t = input::own(rt).touch;
  const PointerState& p = rt.input_state.pointer;
  if (p.press_key) {
    if (const std::optional<uint32_t> n = input::focus::node_by_key(rt, *p.press_key)) {
      const Handlers& h = el::handler_set::handlers_of(rt.nodes[*n].handlers);
      const bool dragging_out = bool(h.drag_out) && p.drag_out.has_value();
      if (h.on_drag && !dragging_out) {
        t.mode = Mode::Pointer;
        t.tracking = Tracking::Free;
        t.horizontal = false;
        return;
      }
    }
  }
  if (std::fabs(dy) < std::fabs(dx)) {
    const std::optional<uint32_t> h = horizontal_viewport_at(rt, x, y);
    if (const scroll::ScrollState* s = h ? state_of_id(rt, rt.nodes[*h].id) : nullptr) {
      start_pan(t, rt.nodes[*h].id, s->offset_x, PanAxis::Horizontal);
      t.tracking = Tracking::Scroller;
      t.scroller = rt.nodes[*h].id;
      t.horizontal = true;
      t.mode = Mode::Pan;
      return;
    }
  }
  if (t.pan_axis == PanAxis::Horizontal) t.pan_touching = false;
  if (t.tracking == Tracking::Scroller)
    if (const scroll::ScrollState* s = state_of_id(rt, t.scroller))
      start_pan(t, t.scroller, s->offset_y, PanAxis::Vertical);
  t.horizontal = false;
  t.mode = t.tracking == Tracking::Scroller ? Mode::Pan : Mode::Pointer;
}

void pan(Core& rt, float along) {
  TouchTrack& t = input::own(rt).touch;
  if (t.pan_axis == PanAxis::None || t.scroller != t.pan_node) return;
  const scroll::ScrollState* s = state_of_id(rt, t.pan_node);
  if (!s) return;
  const bool vertical = t.pan_axis == PanAxis::Vertical;
  const double target = t.pan_origin - double(along);
  scroll::pan_to(rt, t.pan_node, vertical, rubber_band(target, vertical ? s->max_y : s->max_x));
  if (const std::optional<uint32_t> node = node_of_id(rt, t.pan_node))
    scrolled_under_press(rt, *node);
}

void moved(Core& rt, float x, float y, double time) {
  TouchTrack& t = input::own(rt).touch;
  const float dx = x - t.start_x, dy = y - t.start_y;
  if (t.mode == Mode::Undecided && std::hypot(dx, dy) > kTouchDecision) decide(rt, dx, dy, x, y);
  const float along = t.horizontal ? dx : dy;
  if (time - t.last_time > 0) t.velocity = float((along - t.last_along) / (time - t.last_time));
  t.last_along = along;
  t.last_time = time;
  if (t.mode == Mode::Pointer) input::pointer_motion(rt, true, x, y);
  if (t.mode == Mode::Pan) pan(rt, along);
}

// The momentum velocity on the pan's axis of the panned scroller.
void set_pan_velocity(Core& rt, float v) {
  const TouchTrack& t = rt.input_state.touch;
  scroll::coast(rt, t.pan_node, t.pan_axis == PanAxis::Vertical, v);
}

void ended(Core& rt, bool cancelled, float x, float y, double time) {
  TouchTrack& t = input::own(rt).touch;
  const bool over = t.tracking == Tracking::Scroller && t.scroller == t.pan_node;
  t.tracking = Tracking::None;
  float rx = x, ry = y;
  if (t.mode == Mode::Pan) {
    if (t.pan_axis != PanAxis::None) {
      t.pan_touching = false;
      if (over) {
        float v = time - t.last_time < kFlingFreshness ? t.velocity : 0;
        v = std::clamp(v, -kFlingLimit, kFlingLimit);
        set_pan_velocity(rt, cancelled ? 0 : -v);
      }
    }
    if (cancelled) {
      flush_pointer(rt);
      return;
    }
    rx = t.start_x;
    ry = t.start_y;
  } else {
    if (t.pan_axis != PanAxis::None) {
      t.pan_touching = false;
      if (over) set_pan_velocity(rt, 0);
    }
    if (cancelled) {
      flush_pointer(rt);
      return;
    }
    if (t.mode == Mode::Pointer) input::pointer_motion(rt, true, x, y);
  }
  PointerState& p = input::own(rt).pointer;
  if (p.press_key && p.button.button != PointerButton::Primary) {
    p.inside = true;
    p.x = rx;
    p.y = ry;
  } else {
    pointer_released(rt, rx, ry);
  }
  end_wheel_gesture(rt);
}

}  // namespace

double rubber_band(double target, double largest) {
  const double clamped = std::clamp(target, 0.0, std::max(largest, 0.0));
  const double over = target - clamped;
  return clamped + over * kRubberBandFactor /
                       (std::fabs(over) * kRubberBandFactor / kRubberBandDimension + 1);
}

void touch(Core& rt, uint64_t id, TouchPhase phase, float x, float y, double time) {
  TouchTrack& t = input::own(rt).touch;
  if (phase == TouchPhase::Started) {
    started(rt, id, x, y, time);
    return;
  }
  if (t.tracking == Tracking::None || t.touch_id != id) return;
  if (phase == TouchPhase::Moved)
    moved(rt, x, y, time);
  else
    ended(rt, phase == TouchPhase::Cancelled, x, y, time);
}

void end_pan(Core& rt) {
  input::own(rt).touch.pan_axis = PanAxis::None;
}

}  // namespace quon::runtime::input
