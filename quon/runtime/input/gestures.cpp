// Wheel and gesture candidates, their dispatch to canvas handlers, and auxiliary-button presses.
#include "quon/runtime/input/gestures.h"

#include <utility>

#include "quon/element/events.h"
#include "quon/element/handlers.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/hit.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/input_moves.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/wheel.h"
#include "quon/runtime/tables.h"

namespace quon::runtime::input {

namespace {

using el::handler_set::CanvasInput;

bool scrolls(const Node& n) {
  return commit::NodeCold::of(n.cold).scroll_viewport != 2;
}

const CanvasInput* canvas_of(const Node& n) {
  const Handlers& h = el::handler_set::handlers_of(n.handlers);
  return h.canvas_input ? h.canvas_input.get() : nullptr;
}

bool is_ancestor(const Core& rt, uint32_t ancestor, uint32_t node) {
  for (std::optional<uint32_t> at = rt.nodes[node].parent; at; at = rt.nodes[*at].parent)
    if (*at == ancestor) return true;
  return false;
}

// The first node with the key that is not leaving, not disabled and inside the modal scope.
std::optional<uint32_t> canvas_node(const Core& rt, const std::string& key) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].key_path == key && available(rt, i)) return i;
  return std::nullopt;
}

// From the start node up, stopping at an unavailable node; `stop_after_scroller` ends the walk
// after a scroller. Keys of the nodes whose canvas record passes `has`.
template <class Has>
std::vector<std::string> candidates(const Core& rt, float x, float y, bool stop_after_scroller,
                                    Has has) {
  std::vector<std::string> out;
  for (std::optional<uint32_t> at = gesture_start_node(rt, x, y); at; at = rt.nodes[*at].parent) {
    if (!available(rt, *at)) break;
    const Node& n = rt.nodes[*at];
    if (const CanvasInput* c = canvas_of(n); c && has(*c)) out.push_back(n.key_path);
    if (stop_after_scroller && scrolls(n)) break;
  }
  return out;
}

void queue_gesture(Core& rt, act::Gesture g) {
  if (g.targets.empty()) return;
  input::own(rt).actions.push(std::move(g));
}

}  // namespace

std::optional<uint32_t> gesture_start_node(const Core& rt, float x, float y) {
  std::optional<uint32_t> h;
  if (const std::optional<size_t> entry =
          topmost_entry(rt, x, y, [](std::optional<uint32_t>) { return true; }))
    h = hit_node(rt, rt.paint_state.hits[*entry]);
  std::optional<uint32_t> s;
  for (uint32_t i = uint32_t(rt.nodes.size()); i-- > 0 && !s;)
    if (scrolls(rt.nodes[i]) && available(rt, i) && inside_clip(rt, i, x, y)) s = i;
  if (h && s && is_ancestor(rt, *h, *s)) return s;
  return h ? h : s;
}

std::vector<std::string> wheel_target(const Core& rt, float x, float y) {
  return candidates(rt, x, y, true, [](const CanvasInput& c) { return bool(c.on_wheel); });
}

void magnify(Core& rt, float value, float x, float y, element::GesturePhase phase) {
  queue_gesture(
      rt, {candidates(rt, x, y, false, [](const CanvasInput& c) { return bool(c.on_magnify); }),
           act::Gesture::Kind::Magnify, value, x, y, phase});
}

void rotate(Core& rt, float value, float x, float y, element::GesturePhase phase) {
  queue_gesture(
      rt, {candidates(rt, x, y, false, [](const CanvasInput& c) { return bool(c.on_rotate); }),
           act::Gesture::Kind::Rotate, value, x, y, phase});
}

void smart_magnify(Core& rt, float x, float y) {
  queue_gesture(rt, {candidates(rt, x, y, false,
                                [](const CanvasInput& c) { return bool(c.on_smart_magnify); }),
                     act::Gesture::Kind::SmartMagnify, 0, x, y, element::GesturePhase::Began});
}

uint8_t button_mask_bit(PointerButton kind) {
  switch (kind) {
    case PointerButton::Middle:
      return 1;
    case PointerButton::Back:
      return 2;
    case PointerButton::Forward:
      return 4;
    case PointerButton::Other:
      return 8;
    default:
      return 0;
  }
}

void gesture_event(Core& rt, PointerButton kind, uint16_t number, float x, float y) {
  if (kind == PointerButton::Primary) {
    input::pointer_pressed(rt, x, y);
    return;
  }
  if (kind == PointerButton::Secondary) {
    input::secondary_pressed(rt, x, y);
    return;
  }
  PointerState& p = input::own(rt).pointer;
  if (p.press_key) return;
  hide_tooltip(rt);
  p.inside = true;
  p.x = x;
  p.y = y;
  const std::optional<size_t> entry =
      topmost_entry(rt, x, y, [](std::optional<uint32_t>) { return true; });
  if (!entry) return;
  std::optional<uint32_t> at = hit_node(rt, rt.paint_state.hits[*entry]);
  const uint8_t bit = button_mask_bit(kind);
  std::optional<uint32_t> target;
  for (; at && !target; at = rt.nodes[*at].parent) {
    if (!available(rt, *at)) break;
    const Node& n = rt.nodes[*at];
    const Handlers& h = el::handler_set::handlers_of(n.handlers);
    const CanvasInput* c = canvas_of(n);
    if (c && (c->gesture_buttons & bit) && (h.on_press || h.on_drag)) target = at;
  }
  if (!target) return;
  const Node& n = rt.nodes[*target];
  const auto local = local_point(rt, *target, x, y);
  element::Drag d;
  d.x = d.press_x = local[0];
  d.y = d.press_y = local[1];
  d.width = n.abs.x1 - n.abs.x0;
  d.height = n.abs.y1 - n.abs.y0;
  d.clicks = 1;
  const PointerInfo button{kind, number};
  if (el::handler_set::handlers_of(n.handlers).on_drag)
    input::own(rt).actions.push(act::DragMove{n.key_path, button, d});
  p.second_press = p.selection_press = p.drag_out_armed = p.moved = false;
  p.pressed_link.reset();
  input::own(rt).press_clicks.clear();
  p.press_x = x;
  p.press_y = y;
  p.press_time = input_now(rt);
  p.press_key = n.key_path;
  p.press = d;
  p.button = button;
  p.press_over = true;
}

CanvasAnswer wheel_to_canvas(Core& rt, const std::string& key, const act::Wheel& w, Tx& fx) {
  const std::optional<uint32_t> node = canvas_node(rt, key);
  if (!node) return CanvasAnswer::Missing;
  const CanvasInput* c = canvas_of(rt.nodes[*node]);
  if (!c || !c->on_wheel) return CanvasAnswer::Missing;
  const auto local = local_point(rt, *node, w.x, w.y);
  const element::WheelEvent e{local[0],    local[1],        w.dx,          w.dy, w.phase,
                              w.modifiers, w.momentum != 0, w.precise != 0};
  // The handler may rebuild the record; it runs from its own copy.
  const auto handler = c->on_wheel;
  return handler(rt.handler_states(), e, fx) ? CanvasAnswer::Consumed : CanvasAnswer::Declined;
}

bool dispatch_wheel(Core& rt, const act::Wheel& w, Tx& fx) {
  if (w.dy != 0) scroll::clear_keeps(rt);
  scroll::bind_wheel_step(rt, w.gesture);
  const scroll::WheelLock& lock = rt.scroll_stage.wheel;
  bool handled = false, route = true;
  if (lock.handler_key) {
    const std::string owner = *lock.handler_key;
    const CanvasAnswer a = wheel_to_canvas(rt, owner, w, fx);
    if (a == CanvasAnswer::Missing) {
      scroll::drop_wheel_handler(rt);
    } else {
      handled = a == CanvasAnswer::Consumed;
      route = false;
    }
  } else if (lock.axis == scroll::WheelLock::kUndecided) {
    for (const std::string& key : w.targets) {
      if (wheel_to_canvas(rt, key, w, fx) != CanvasAnswer::Consumed) continue;
      scroll::give_wheel_to(rt, key);
      handled = true;
      route = false;
      break;
    }
  }
  if (route) scroll::route_wheel(rt, w.gesture, w.x, w.y, w.dx, w.dy);
  scroll::wheel_step_done(rt, w.gesture);
  return handled;
}

bool dispatch_gesture(Core& rt, const act::Gesture& g, Tx& fx) {
  for (const std::string& key : g.targets) {
    const std::optional<uint32_t> node = canvas_node(rt, key);
    if (!node) continue;
    const CanvasInput* c = canvas_of(rt.nodes[*node]);
    if (!c) continue;
    const auto local = local_point(rt, *node, g.x, g.y);
    bool taken = false;
    switch (g.kind) {
      case act::Gesture::Kind::Magnify:
        if (!c->on_magnify) continue;
        taken = c->on_magnify(rt.handler_states(),
                              element::MagnifyEvent{g.value, local[0], local[1], g.phase}, fx);
        break;
      case act::Gesture::Kind::Rotate:
        if (!c->on_rotate) continue;
        taken = c->on_rotate(rt.handler_states(),
                             element::RotateEvent{g.value, local[0], local[1], g.phase}, fx);
        break;
      case act::Gesture::Kind::SmartMagnify:
        if (!c->on_smart_magnify) continue;
        taken = c->on_smart_magnify(rt.handler_states(), local[0], local[1], fx);
        break;
    }
    if (taken) return true;
  }
  return false;
}

}  // namespace quon::runtime::input
