// The pointer and key entries of the runtime.
#include "quon/runtime/input/entries.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "quon/element/handlers.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_requests.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/event_log.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/hit.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/input_time.h"
#include "quon/runtime/input/key_word.h"
#include "quon/runtime/input/keys.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/input_moves.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/wheel.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/selection/press.h"
#include "quon/runtime/selection/selection_state.h"
#include "quon/runtime/tables.h"

namespace quon::runtime::input {

namespace {

namespace kw = key_word;

const Handlers& handlers_at(const Core& rt, uint32_t node) {
  return el::handler_set::handlers_of(rt.nodes[node].handlers);
}

bool outside_window(const Core& rt, float x, float y) {
  return x < 0 || y < 0 || x >= rt.viewport[0] || y >= rt.viewport[1];
}

bool needs_frame(const Core& rt) {
  return rt.turn_state.dirty;
}

element::PhysicalInput physical_of(uint64_t word) {
  switch (kw::form(word)) {
    case kw::Form::Key:
      return {element::PhysicalInput::Transition{kw::modifiers(word), kw::pressed(word),
                                                 kw::repeat(word), kw::code(word)}};
    case kw::Form::Modifiers:
      return {element::PhysicalInput::ModifiersChanged{kw::modifiers(word)}};
    case kw::Form::Clear:
      break;
  }
  return {element::PhysicalInput::ModifiersChanged{}};
}

bool is_enter_escape_or_space(const KeyEvent& k) {
  return k.is(element::Key::Kind::Enter) || k.is(element::Key::Kind::Escape) ||
         (k.is(element::Key::Kind::Text) && k.key.view() == " ");
}

void lower_swallow_count(Core& rt) {
  uint32_t& c = input::own(rt).key_release.swallow_count;
  if (c > 0) --c;
}

}  // namespace

bool scrolls_vertically(const Node& n) {
  const commit::NodeCold& c = commit::NodeCold::of(n.cold);
  return c.scroll_viewport != 2 && c.scroll_mode != element::ScrollAxes::Horizontal;
}
bool scrolls_horizontally(const Node& n) {
  const commit::NodeCold& c = commit::NodeCold::of(n.cold);
  return c.scroll_viewport != 2 && c.scroll_mode != element::ScrollAxes::Vertical;
}

namespace {

// The last node in table order that scrolls on the axis, takes input and shows the point.
template <class Scrolls>
std::optional<uint32_t> viewport_at(const Core& rt, float x, float y, Scrolls scrolls) {
  for (uint32_t i = uint32_t(rt.nodes.size()); i-- > 0;) {
    const Node& n = rt.nodes[i];
    if (!scrolls(n) || rt.in_exiting_subtree(i) || n.disabled || !paint::in_modal_scope(rt, i))
      continue;
    if (inside_clip(rt, i, x, y)) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint32_t> vertical_viewport_at(const Core& rt, float x, float y) {
  return viewport_at(rt, x, y, scrolls_vertically);
}
std::optional<uint32_t> horizontal_viewport_at(const Core& rt, float x, float y) {
  return viewport_at(rt, x, y, scrolls_horizontally);
}

// Wheel and fling start alike: content moving under the pointer holds no hover, the rows'
// anchors go and the tooltip hides.
void scroll_input_starts(Core& rt) {
  if (!rt.turn_state.content_moving && runtime::motion::pending(rt)) frame::mark_content_moving(rt);
  input::own(rt).pointer.hover_held.reset();
  scroll::clear_keeps(rt);
  hide_tooltip(rt);
}

// Content scrolled under a press on an element inside the viewport: the press no longer clicks.
void scrolled_under_press(Core& rt, uint32_t viewport) {
  PointerState& p = input::own(rt).pointer;
  if (!p.press_key) return;
  const std::optional<uint32_t> pressed = input::focus::node_by_key(rt, *p.press_key);
  if (!pressed || *pressed == viewport || handlers_at(rt, *pressed).on_drag) return;
  bool inside = false;
  for (std::optional<uint32_t> at = rt.nodes[*pressed].parent; at && !inside;
       at = rt.nodes[*at].parent)
    inside = *at == viewport;
  if (!inside) return;
  p.press_over = false;
  p.second_press = false;
  p.moved = true;
  p.scrolled = true;
}

element::Drag drag_at(const Core& rt, uint32_t node, float x, float y) {
  const PointerState& p = rt.input_state.pointer;
  element::Drag d = p.press;
  const auto local = local_point(rt, node, x, y);
  d.x = local[0];
  d.y = local[1];
  d.dx = x - p.press_x;
  d.dy = y - p.press_y;
  return d;
}

double click_now(const Core& rt) {
  if (const auto at = time::current(); at && rt.host_state.input_origin)
    return at->seconds() - *rt.host_state.input_origin;
  return input_now(rt);
}

double input_now(const Core& rt) {
  if (!rt.clock_start) return rt.now;
  const auto elapsed = std::chrono::steady_clock::now() - *rt.clock_start;
  return std::chrono::duration<double>(elapsed).count();
}

void hide_tooltip(Core& rt) {
  paint::help::dismiss(rt);
}

void pointer_button(Core& rt, PointerInfo button, float x, float y) {
  PointerState& p = input::own(rt).pointer;
  switch (button.button) {
    case PointerButton::Primary:
      if (p.press_key && p.button.button != PointerButton::Primary) {
        p.inside = true;
        p.x = x;
        p.y = y;
        return;
      }
      pointer_released(rt, x, y);
      return;
    case PointerButton::Secondary:
      input::secondary_released(rt, x, y);
      return;
    default:
      if (!p.press_key || p.button.button != button.button) return;
      if (button.button == PointerButton::Other && p.button.id != button.id) return;
      pointer_released(rt, x, y);
  }
}

void release_at(Core& rt, float x, float y) {
  pointer_button(rt, {}, x, y);
}

void pointer_released(Core& rt, float x, float y) {
  PointerState& p = input::own(rt).pointer;
  input::pointer_motion(rt, !p.inside || p.x != x || p.y != y, x, y);
  // A press on selectable text that selected something keeps the element's press handler out;
  // a plain click there, which leaves the selection collapsed, still presses.
  const selection::SelectionState& sel = rt.selection_stage.state;
  const bool selection_made =
      p.selection_press && sel.anchor_path && (sel.focus || sel.anchor_offset != sel.focus_offset);
  p.selection_drag = false;
  selection::end_drag(rt);
  const bool input_click = input::own(rt).input_click.end_press();
  p.drag_repeat.reset();
  std::optional<std::string> key = std::exchange(p.press_key, std::nullopt);
  if (key) {
    const HeldButton button = std::exchange(p.button, HeldButton{});
    refresh_hover(rt);
    const bool second = std::exchange(p.second_press, false);
    const bool selection_press = std::exchange(p.selection_press, false);
    if (selection_press) input::own(rt).press_clicks.clear();
    const std::optional<uint32_t> node =
        input_click ? std::nullopt : input::focus::node_by_key(rt, *key);
    if (node) {
      const Handlers& h = handlers_at(rt, *node);
      if (h.on_drag && !bool(h.drag_out)) {
        element::Drag d = drag_at(rt, *node, x, y);
        d.phase = element::Drag::Phase::Up;
        input::own(rt).actions.push(act::DragMove{*key, button, d});
      }
      if (p.pressed_link && p.pressed_link->key == *key && p.press_over &&
          selection::links::link_at(rt, *node, x, y) == p.pressed_link->index)
        input::own(rt).actions.push(act::Link{*key, p.pressed_link->index});
      if (h.on_press && !selection_made && p.press_over)
        input::own(rt).actions.push(act::Press{*key, button});
      if (!selection_press) {
        const double now = click_now(rt);
        if (h.on_double_press && button.button == PointerButton::Primary &&
            now - p.press_time <= p.double_press_interval && p.press_over) {
          if (second)
            input::own(rt).actions.push(act::DoublePress{*key, button});
          else
            p.last_click = LastClick{*key, p.press_time, p.press_x, p.press_y};
        }
        p.press_over = false;
      }
    }
    p.pressed_link.reset();
  } else if (p.secondary_key) {
    return;
  }
  if (p.press_key || p.secondary_key) return;
  const bool was_outside = std::exchange(p.outside, false);
  if (was_outside || (p.inside && outside_window(rt, p.x, p.y))) end_wheel_gesture(rt);
}

bool cancel_drag(Core& rt) {
  PointerState& p = input::own(rt).pointer;
  if (!p.press_key) return false;
  const std::optional<uint32_t> node = input::focus::node_by_key(rt, *p.press_key);
  if (!node) return false;
  const Handlers& h = handlers_at(rt, *node);
  if (!h.on_drag || bool(h.drag_out)) return false;
  const float x = p.inside ? p.x : p.press_x, y = p.inside ? p.y : p.press_y;
  element::Drag d = drag_at(rt, *node, x, y);
  d.phase = element::Drag::Phase::Up;
  d.cancelled = true;
  input::own(rt).actions.push(
      act::DragMove{std::move(*p.press_key), std::exchange(p.button, HeldButton{}), d});
  p.press_key.reset();
  p.drag_repeat.reset();
  p.press_over = p.second_press = p.selection_drag = false;
  return true;
}

void queue_held_drag_end(Core& rt) {
  InputState& in = input::own(rt);
  if (std::optional<std::string> key = std::exchange(in.pointer.drag_out, std::nullopt))
    in.actions.push(act::DragEnd{std::move(*key), DragOutcome::Cancelled});
}

void flush_pointer(Core& rt) {
  cancel_drag(rt);
  queue_held_drag_end(rt);
  PointerState& p = input::own(rt).pointer;
  p.selection_drag = false;
  input::own(rt).input_click.clear();
  p.press_key.reset();
  p.button = {};
  p.secondary_key.reset();
  p.secondary_link.reset();
  p.press_over = false;
  end_wheel_gesture(rt);
  if (rt.host_state.file_drag.active) {
    host::end_file_drag(rt);
    input::own(rt).actions.push(act::FileDrag{FileDragKind::Leave, {}, {}});
  }
}

void wheel(Core& rt, float x, float y, float delta) {
  scroll_input_starts(rt);
  const std::optional<uint32_t> target = viewport_at(rt, x, y, scrolls_vertically);
  if (!target) return;
  const std::optional<bool> moved = scroll::wheel_step(rt, *target, delta);
  if (!moved) return;
  event_log::push(rt.log, fmt::format("wheel {}", delta));
  if (*moved) {
    scrolled_under_press(rt, *target);
    // Virtual lists mount the rows the new offset shows and report them in a turn of their own.
    if (!rt.commit_state.virtual_lists.empty()) frame::want_frame(rt);
  }
}

void fling(Core& rt, float x, float y, float velocity) {
  scroll_input_starts(rt);
  const std::optional<uint32_t> target = viewport_at(rt, x, y, scrolls_vertically);
  if (!target) return;
  if (!scroll::fling_y(rt, *target, velocity)) return;
  event_log::push(rt.log, fmt::format("fling {}", velocity));
  if (velocity != 0) scrolled_under_press(rt, *target);
}

void fling_x(Core& rt, float x, float y, float vx, float vy) {
  const std::optional<uint32_t> target =
      std::fabs(vx) > std::fabs(vy) ? viewport_at(rt, x, y, scrolls_horizontally) : std::nullopt;
  if (!target) {
    fling(rt, x, y, vy);
    return;
  }
  scroll_input_starts(rt);
  if (!scroll::fling_x(rt, *target, vx)) return;
  event_log::push(rt.log, fmt::format("fling-x {}", vx));
  if (vx != 0) scrolled_under_press(rt, *target);
}

void end_wheel_gesture(Core& rt) {
  scroll::end_wheel_gesture_record(rt);
  PointerState& p = input::own(rt).pointer;
  if (p.press_key || p.secondary_key) {
    p.outside = true;
    return;
  }
  p.inside = false;
  p.hover_key.reset();
  p.outside = false;
  refresh_hover(rt);
}

bool key_input(Core& rt, uint64_t word, std::optional<KeyEvent> key, std::optional<char32_t> base,
               KeyFallback fallback) {
  if (kw::is_key(word) && kw::code(word) == kw::kEscape && kw::pressed(word) && cancel_drag(rt))
    return true;
  if (!key && (kw::form(word) == kw::Form::Modifiers || (kw::is_key(word) && !kw::pressed(word))))
    return modifiers_changed(rt, word);
  if (kw::pressed(word) || !kw::is_key(word)) hide_tooltip(rt);
  std::optional<KeyPart> part;
  if (key) part = KeyPart{std::move(fallback), std::move(key), base};
  input::own(rt).actions.push(act::KeyInput{std::move(part), word});
  return true;
}

bool key_up(Core& rt, KeyEvent key) {
  InputState& in = input::own(rt);
  KeyRelease& r = in.key_release;
  const bool busy = !in.actions.empty() || needs_frame(rt);
  auto queue = [&] {
    in.actions.push(act::KeyUp{std::move(key)});
    return true;
  };
  if (!in.key_up_listeners) return busy ? queue() : false;
  if (busy) return queue();
  if (wants_text_input(rt)) {
    lower_swallow_count(rt);
    return false;
  }
  if (r.swallow_count == 0) {
    if (!r.swallow) return queue();
    r.swallow = false;
    return false;
  }
  if (--r.swallow_count == 0) r.swallow = false;
  return false;
}

void push_key_event(Core& rt, KeyEvent key, uint8_t source) {
  hide_tooltip(rt);
  if (key.is(element::Key::Kind::Escape) && cancel_drag(rt)) return;
  input::own(rt).actions.push(act::KeyDown{std::move(key), false, source});
}

void set_modifiers(Core& rt, uint64_t word) {
  InputState& in = input::own(rt);
  switch (kw::form(word)) {
    case kw::Form::Key:
      in.modifiers = kw::modifiers(word);
      if (kw::pressed(word)) hide_tooltip(rt);
      break;
    case kw::Form::Modifiers:
      in.modifiers = kw::modifiers(word);
      in.selection_shift = in.modifiers.shift;
      break;
    case kw::Form::Clear:
      in.modifiers = {};
      in.selection_shift = false;
      hide_tooltip(rt);
      break;
  }
}

bool set_modifier_word(Core& rt, uint64_t word) {
  set_modifiers(rt, word);
  if (kw::is_key(word) && kw::code(word) == kw::kEscape && kw::pressed(word) && cancel_drag(rt))
    return true;
  input::own(rt).actions.push(act::KeyInput{std::nullopt, word});
  return true;
}

bool modifiers_changed(Core& rt, uint64_t word) {
  set_modifiers(rt, word);
  const bool nothing_queued = rt.input_state.actions.empty();
  if (!nothing_queued || needs_frame(rt)) {
    input::own(rt).actions.push(act::KeyInput{std::nullopt, word});
    return nothing_queued;
  }
  Tx fx = frame::new_tx(rt);
  const bool handled = physical_key(rt, word, nullptr, fx);
  drain_requests(rt, fx);
  frame::join_effects(rt, std::move(fx));
  if (handled) frame::want_commit(rt);
  return handled;
}

bool physical_key(Core& rt, uint64_t word, const KeyPart* part, Tx& fx) {
  InputState& in = input::own(rt);
  const KeyEvent* event = part && part->event ? &*part->event : nullptr;
  const uint8_t code = kw::code(word);
  const bool repeat = kw::repeat(word);
  if (kw::is_key(word) && !kw::pressed(word)) {
    if (in.held_key && in.held_key->code == code) in.held_key.reset();
    if (!part && !kw::modifier_type(code) && wants_text_input(rt)) lower_swallow_count(rt);
  } else if (kw::is_key(word)) {
    if (check_held_key(rt, code, event, repeat)) return false;
    if (!kw::modifier_type(code)) note_key_down(rt, repeat);
  } else if (kw::form(word) == kw::Form::Clear) {
    in.key_release = {};
  }
  bool modifier_keys = false;
  if (!kw::is_key(word)) {
    for (const KeyEvent& change : apply_modifier_keys(rt, kw::modifiers(word))) {
      Tx own = frame::new_tx(rt);
      modifier_keys |= route_builtin_key(rt, change, own);
      fx.merge(std::move(own));
    }
  }
  uint8_t mark = 0;
  if (focused_key_handler(rt, physical_of(word), fx, mark)) return true;
  if (modifier_keys) return true;
  if (!event) return false;
  if (kw::is_key(word) && !kw::pressed(word)) {
    Tx own = frame::new_tx(rt);
    const bool handled = route_key_up(rt, *event, own);
    fx.merge(std::move(own));
    return handled;
  }
  if (event->is(element::Key::Kind::Command) && event->key.character == U'v' &&
      text_input_active(rt)) {
    std::optional<std::string> target;
    if (focused_input(rt)) target = in.focus;
    host::request_paste(rt, std::move(target));
    return true;
  }
  Tx own = frame::new_tx(rt);
  own.repeat = repeat;
  const bool handled = route_key(rt, *event, repeat, own);
  if (!handled && part->fallback.kind != KeyFallback::Kind::None &&
      (!repeat || part->fallback.kind == KeyFallback::Kind::Run)) {
    switch (part->fallback.kind) {
      case KeyFallback::Kind::Close:
        own.close_window();
        break;
      case KeyFallback::Kind::Minimize:
        own.minimise = true;
        break;
      case KeyFallback::Kind::Run:
        if (part->fallback.run && *part->fallback.run) (*part->fallback.run)();
        break;
      case KeyFallback::Kind::None:
        break;
    }
  }
  fx.merge(std::move(own));
  return handled;
}

bool check_held_key(Core& rt, uint8_t code, const KeyEvent* key, bool repeat) {
  InputState& in = input::own(rt);
  if (repeat) {
    if (!in.held_key) return false;
    const bool same = code == kw::kNoCode
                          ? in.held_key->code == kw::kNoCode && key && in.held_key->key == *key
                          : in.held_key->code == code;
    return same && in.held_key->focused != in.focus;
  }
  if (kw::modifier_type(code)) return false;
  if (kw::activation(code) || (code == kw::kNoCode && key && is_enter_escape_or_space(*key))) {
    in.held_key = HeldKey{in.focus, key ? std::optional(*key) : std::nullopt, code};
    return false;
  }
  in.held_key.reset();
  return false;
}

void note_key_down(Core& rt, bool repeat) {
  KeyRelease& r = input::own(rt).key_release;
  if (wants_text_input(rt)) {
    if (!repeat) ++r.swallow_count;
    r.swallow = true;
    return;
  }
  if (repeat) return;
  r.swallow_count = 0;
  r.swallow = false;
  r.press_key = rt.input_state.focus;
  ++r.pending_presses;
}

bool text_input_active(const Core& rt) {
  if (focused_input(rt)) return true;
  const std::optional<uint32_t> root =
      rt.paint_state.modal_node ? rt.paint_state.modal_node : std::optional<uint32_t>(0);
  return *root < rt.nodes.size() && handlers_at(rt, *root).on_paste;
}

namespace {

// An input a press may focus: its focus part asks for focus or it edits the application's text.
bool press_focusable_input(const Node& n) {
  return n.input && ((n.focus_spec && n.focus_spec->focusable) || input::focus::editable(*n.input));
}

}  // namespace

std::optional<uint32_t> focus_target_of_press(const Core& rt, uint32_t node) {
  const Node& n = rt.nodes[node];
  if (n.input) {
    return press_focusable_input(n) && input::focus::is_focusable(rt, node) ? std::optional(node)
                                                                            : std::nullopt;
  }
  if (n.role != "textbox") return std::nullopt;
  std::optional<uint32_t> found;
  for (uint32_t m = 0; m < rt.nodes.size(); ++m) {
    if (!press_focusable_input(rt.nodes[m]) || !input::focus::is_focusable(rt, m)) continue;
    bool below = false;
    for (std::optional<uint32_t> at = rt.nodes[m].parent; at && !below; at = rt.nodes[*at].parent)
      below = *at == node;
    if (!below) continue;
    if (found) return std::nullopt;
    found = m;
  }
  return found;
}

void queue_text_input(Core& rt, ImeEvent event) {
  own(rt).actions.push(act::TextInput{std::move(event)});
}

void set_double_press_interval(Core& rt, double seconds) {
  own(rt).pointer.double_press_interval = seconds;
}

}  // namespace quon::runtime::input
