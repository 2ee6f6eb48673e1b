// The primary press: where it goes, the focus it moves, the click it counts and the press
// record the moves and the release that follow read.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "quon/element/handlers.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_requests.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/hit.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/playground/pane.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/selection/local_point.h"
#include "quon/runtime/selection/press.h"

namespace quon::runtime::input {

namespace {

const Handlers& press_handlers(const Core& rt, uint32_t node) {
  return el::handler_set::handlers_of(rt.nodes[node].handlers);
}

bool blur_if_focused(Core& rt) {
  if (!rt.input_state.focus) return false;
  input::own(rt).actions.push(input::act::Blur{});
  return true;
}

// Selectable static text keeps focus where it is.
bool selectable_text(const Node& n) {
  return !n.input && n.selectable && n.text && !n.text->concealed;
}

// What the focus parts of the pressed element and its ancestors ask of a press, up to an inert
// element or, while a modal is open, the first element outside it.
struct Keeps {
  bool toolbar = false;  // a toolbar: the selection and the focus stay
  bool focus = false;    // the focus stays
};

Keeps keeps_of(const Core& rt, uint32_t node) {
  Keeps k;
  for (std::optional<uint32_t> at = node; at; at = rt.nodes[*at].parent) {
    const Node& n = rt.nodes[*at];
    if (n.disabled || !paint::in_modal_scope(rt, *at)) break;
    if (!n.focus_spec) continue;
    k.toolbar = k.toolbar || n.focus_spec->toolbar;
    k.focus = k.focus || n.focus_spec->toolbar || n.focus_spec->keeps_focus;
  }
  return k;
}

bool takes_focus_on_press(const Core& rt, uint32_t node) {
  const Node& n = rt.nodes[node];
  return n.focus_spec && n.focus_spec->focusable && input::focus::is_focusable(rt, node);
}

// The nearest proper ancestor, inside the modal scope, that takes focus on a press.
std::optional<uint32_t> focusable_ancestor(const Core& rt, uint32_t node) {
  for (std::optional<uint32_t> at = rt.nodes[node].parent; at; at = rt.nodes[*at].parent) {
    if (rt.nodes[*at].disabled || !paint::in_modal_scope(rt, *at)) return std::nullopt;
    if (takes_focus_on_press(rt, *at)) return at;
  }
  return std::nullopt;
}

bool ancestor_has_input(const Core& rt, uint32_t node) {
  for (std::optional<uint32_t> at = rt.nodes[node].parent; at; at = rt.nodes[*at].parent)
    if (input::focus_target_of_press(rt, *at)) return true;
  return false;
}

// Where a press lands in the node: its local point and the node's size.
element::Drag press_record(const Core& rt, uint32_t node, float x, float y, uint32_t clicks) {
  const selection::LocalPoint lp = selection::node_local_point(rt, node, x, y);
  const auto local = input::local_point(rt, node, x, y);
  element::Drag d;
  d.x = d.press_x = local[0];
  d.y = d.press_y = local[1];
  d.width = lp.rect.x1 - lp.rect.x0;
  d.height = lp.rect.y1 - lp.rect.y0;
  d.clicks = clicks;
  return d;
}

}  // namespace

void button_goes_down(Core& rt, float x, float y) {
  input::PointerState& p = input::own(rt).pointer;
  p.inside = true;
  p.x = x;
  p.y = y;
  if (!rt.turn_state.content_moving && runtime::motion::pending(rt)) frame::mark_content_moving(rt);
  p.hover_held.reset();
  input::own(rt).focus_visible = false;
  input::hide_tooltip(rt);
}

void pointer_pressed(Core& rt, float x, float y) {
  input::PointerState& p = input::own(rt).pointer;
  if (p.press_key && p.button.button != input::PointerButton::Primary) {
    p.inside = true;
    p.x = x;
    p.y = y;
    return;
  }
  if (std::optional<std::string> key = std::exchange(p.drag_out, std::nullopt))
    input::own(rt).actions.push(
        input::act::DragEnd{std::move(*key), input::DragOutcome::Cancelled});
  button_goes_down(rt, x, y);
  std::erase_if(input::own(rt).hover_flips, [](const input::HoverFlip& f) { return f.hovered; });
  p.suppressed = true;

  const std::optional<uint32_t> target = input::pointer_target_at(rt, x, y);
  const std::optional<uint32_t> input_target =
      target ? input::focus_target_of_press(rt, *target) : std::nullopt;
  if (!input_target) input::own(rt).input_click.clear();

  if (const std::optional<uint32_t> modal = rt.paint_state.modal_node;
      modal && *modal < rt.nodes.size() &&
      (!target || rt.nodes[*target].disabled || !paint::in_modal_scope(rt, *target))) {
    const Handlers& h = press_handlers(rt, *modal);
    if (h.dismiss && h.dismiss_on_press)
      input::own(rt).actions.push(input::act::Dismiss{rt.nodes[*modal].key_path});
    return;
  }

  playground::press_in_playground(rt, x);
  const Keeps keeps = target ? keeps_of(rt, *target) : Keeps{};

  const double now = input::input_now(rt);
  p.selection_press = !keeps.toolbar && selection::press_text(rt, x, y, now);
  p.selection_drag = p.selection_press;
  if (!target) {
    host::titlebar_pressed_empty(rt, now, x, y, p.double_press_interval);
    blur_if_focused(rt);
    return;
  }
  const Node& n = rt.nodes[*target];
  const Handlers& h = press_handlers(rt, *target);
  if (h.on_drag || bool(h.drag_out)) {
    selection::end_drag(rt);
    p.selection_drag = false;
  }

  const std::optional<uint32_t> link = selection::links::link_at(rt, *target, x, y);
  if (link)
    p.pressed_link = input::PressedLink{n.key_path, *link};
  else
    p.pressed_link.reset();

  const std::optional<input::LastClick> memo = std::exchange(p.last_click, std::nullopt);
  if (n.titlebar_drag && !h.on_press && !h.on_double_press && !h.on_drag && !bool(h.drag_out) &&
      !input_target) {
    host::titlebar_pressed_region(rt, now, x, y, p.double_press_interval);
    blur_if_focused(rt);
    return;
  }

  p.press_x = x;
  p.press_y = y;
  const double click = input::click_now(rt);
  const uint32_t clicks =
      input::own(rt).press_clicks.press(n.key_path, click, x, y, p.double_press_interval);
  p.second_press = h.on_double_press && memo && memo->key == n.key_path &&
                   click - memo->time <= p.double_press_interval &&
                   std::fabs(x - memo->x) <= input::kClickSlop &&
                   std::fabs(y - memo->y) <= input::kClickSlop;
  p.press_time = click;
  p.moved = false;
  p.scrolled = false;

  if (input_target) {
    const uint32_t at = *input_target;
    const Node& in = rt.nodes[at];
    const bool shift = rt.input_state.selection_shift;
    const uint8_t count = input::own(rt).input_click.press(
        in.key_path, now, x, y, p.double_press_interval, shift,
        shift ? input::ClickStep::Extend : input::ClickStep::Place);
    input::own(rt).input_click.drag_key = in.key_path;
    input::own(rt).input_click.pressed = true;
    const auto local = input::local_point(rt, at, x, y);
    input::own(rt).actions.push(input::act::InputPress{
        in.key_path, {local[0] - in.content_inset[0], local[1] - in.content_inset[1]}});
    p.drag_out_armed = false;
    p.press = press_record(rt, at, x, y, count);
    p.press_key = in.key_path;
    p.button = {};
    p.press_over = true;
    return;
  }

  if (!link && !keeps.toolbar) {
    const bool on_press = n.focus_spec && n.focus_spec->focusable;
    if (takes_focus_on_press(rt, *target) && !selectable_text(n)) {
      input::own(rt).actions.push(input::act::Focus{n.key_path});
    } else if (const std::optional<uint32_t> a = n.parent && !on_press && !selectable_text(n)
                                                     ? focusable_ancestor(rt, *target)
                                                     : std::nullopt) {
      input::own(rt).actions.push(input::act::Focus{rt.nodes[*a].key_path});
    } else if (!keeps.focus && !ancestor_has_input(rt, *target)) {
      blur_if_focused(rt);
    }
  }

  p.press = press_record(rt, *target, x, y, clicks);
  p.drag_out_armed = rt.host_state.drag_out_allowed && bool(h.drag_out);
  p.drag_out_distance = h.drag_threshold.value_or(4.0f);
  if (h.on_drag && !p.drag_out_armed)
    input::own(rt).actions.push(input::act::DragMove{n.key_path, {}, p.press});
  p.press_key = n.key_path;
  p.button = {};
  p.press_over = true;
}

}  // namespace quon::runtime::input
