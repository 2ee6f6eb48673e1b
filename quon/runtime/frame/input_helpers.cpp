// The input and tracking helpers of the turn: queuing a key event, cancelling the pointer
// interactions in progress, ending a wheel gesture, following the focused input's caret,
// window activation and the sink handed to every handler.
#include <algorithm>

#include "quon/element/handlers.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_local.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime {

namespace {

// Every input entry first dismisses a shown tooltip; tooltips come with the hover stage.
void dismiss_tooltip(Core&) {}

}  // namespace

Tx Core::new_tx() const {
  Tx tx;
  tx.input_time = input::time::current().value_or(0);
  return tx;
}

void Core::push_key_event(std::string key, bool flag) {
  dismiss_tooltip(*this);
  if (key == "Escape" && queue_pointer_move()) return;
  input_state.actions.push(
      input::Action::of(input::ActionKind::KeyDown, std::move(key), uint8_t(flag)));
}

void Core::flush_pointer() {
  queue_pointer_move();
  frame::queue_held_drag_end(*this);
  input_state.input_click.clear();
  turn_state.press_key.reset();
  turn_state.grab_key.reset();
  reset_wheel_gesture();
  turn_state.pointer_state = 0;
  turn_state.hover_target.reset();
  refresh_hover();
  if (host_state.file_drag.active) {
    host_state.file_drag = {};
    input_state.actions.push(
        input::Action::of(input::ActionKind::FileDrag, {}, uint8_t(input::FileDragKind::Leave)));
  }
}

void Core::reset_wheel_gesture() {
  ++scroll_stage.wheel.gesture;
  const bool wheel_queued =
      std::any_of(input_state.actions.actions.begin(), input_state.actions.actions.end(),
                  [](const input::Action& a) { return a.tag == input::ActionKind::Wheel; });
  if (wheel_queued) {
    turn_state.wheel_values[1] = turn_state.wheel_values[2] = 0;
    turn_state.wheel_axes = {0, 0};
    return;
  }
  turn_state.wheel_values = {0, 0, 0};
  turn_state.wheel_axes = {0, 0};
  scroll_stage.wheel.key.reset();
  scroll_stage.wheel.axis.reset();
  turn_state.wheel_momentum = scroll_stage.wheel.gesture;
}

bool Core::track_caret(const std::vector<Node>* table) {
  const std::vector<Node>& t = table ? *table : nodes;
  std::optional<Box> rect;
  const Node* at = nullptr;
  for (uint32_t i = 0; i < t.size() && !rect; ++i) {
    if (!t[i].input || !input_state.focus || *input_state.focus != t[i].key_path) continue;
    rect = caret_rect(t, i);
    at = &t[i];
  }
  if (!rect) {
    if (!turn_state.tracked_caret.key) return false;
    turn_state.tracked_caret = {};
    return true;
  }
  const std::array<float, 4> r{rect->x0, rect->y0, rect->x1 - rect->x0, rect->y1 - rect->y0};
  if (turn_state.tracked_caret.key == at->key_path && turn_state.tracked_caret.rect == r)
    return false;
  turn_state.tracked_caret = {at->key_path, r};
  return true;
}

void Core::set_window_active(bool active) {
  if (active) turn_state.deactivation_noted = false;
  if (turn_state.window_active != active) {
    if (active && turn_state.window_active == false) turn_state.held_keys_released = false;
    turn_state.window_active = active;
    Tx sink = new_tx();
    if (run_activation_hook(active, sink)) {
      drain_requests(sink);
      turn_state.effects.merge(std::move(sink));
      turn_state.dirty = true;
    }
    if (!active) {
      flush_pointer();
      turn_state.pending_key_press.reset();
    }
    const bool handled =
        !nodes.empty() && el::handler_set::handlers_of(nodes[0].handlers).on_window_focus;
    if (apply_state.commit_count == 0 || turn_state.dirty || handled)
      input_state.actions.push(
          input::Action::of(input::ActionKind::WindowFocus, {}, uint8_t(active)));
    if (!active) {
      if (!turn_state.deactivation_noted) {
        turn_state.deactivation_noted = true;
        input_state.modifier_keys = {};
        turn_state.extra_modifiers = 0;
        dismiss_tooltip(*this);
        input_state.actions.push(
            input::Action::of(input::ActionKind::KeyInput, {}, uint8_t(input::KeyState::Clear)));
      }
      turn_state.held_keys.clear();
      turn_state.held_keys_released = true;
      for (std::string& key : std::exchange(turn_state.hovered_keys, {}))
        input_state.actions.push(input::Action::of(input::ActionKind::HoverChange, std::move(key)));
    }
  }
  if (!active) {
    input_state.input_click.clear();
    reset_wheel_gesture();
  }
}

namespace frame {

void queue_held_drag_end(Core& rt) {
  if (!rt.turn_state.pending_drag_end) return;
  input::Action a = std::move(*rt.turn_state.pending_drag_end);
  rt.turn_state.pending_drag_end.reset();
  a.tag = input::ActionKind::DragEnd;
  a.byte = uint8_t(input::DragOutcome::Cancelled);
  rt.input_state.actions.push(std::move(a));
}

}  // namespace frame

}  // namespace quon::runtime
