// The input and tracking helpers of the turn: queuing a key event, cancelling the pointer
// interactions in progress, ending a wheel gesture, following the focused input's caret,
// window activation and the sink handed to every handler.
#include <algorithm>

#include "quon/element/handlers.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_local.h"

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
  actions.push(input::Action::of(input::ActionKind::KeyDown, std::move(key), uint8_t(flag)));
}

void Core::flush_pointer() {
  queue_pointer_move();
  frame::queue_held_drag_end(*this);
  input_click.clear();
  press_key.reset();
  grab_key.reset();
  reset_wheel_gesture();
  pointer_state = 0;
  hover_target.reset();
  refresh_hover();
  if (file_drag.active) {
    file_drag = {};
    actions.push(
        input::Action::of(input::ActionKind::FileDrag, {}, uint8_t(input::FileDragKind::Leave)));
  }
}

void Core::reset_wheel_gesture() {
  ++wheel.gesture;
  const bool wheel_queued =
      std::any_of(actions.actions.begin(), actions.actions.end(),
                  [](const input::Action& a) { return a.tag == input::ActionKind::Wheel; });
  if (wheel_queued) {
    wheel_values[1] = wheel_values[2] = 0;
    wheel_axes = {0, 0};
    return;
  }
  wheel_values = {0, 0, 0};
  wheel_axes = {0, 0};
  wheel.key.reset();
  wheel.axis.reset();
  wheel_momentum = wheel.gesture;
}

bool Core::track_caret(const std::vector<Node>* table) {
  const std::vector<Node>& t = table ? *table : nodes;
  std::optional<Box> rect;
  const Node* at = nullptr;
  for (uint32_t i = 0; i < t.size() && !rect; ++i) {
    if (!t[i].input || !focus || *focus != t[i].key_path) continue;
    rect = caret_rect(t, i);
    at = &t[i];
  }
  if (!rect) {
    if (!tracked_caret.key) return false;
    tracked_caret = {};
    return true;
  }
  const std::array<float, 4> r{rect->x0, rect->y0, rect->x1 - rect->x0, rect->y1 - rect->y0};
  if (tracked_caret.key == at->key_path && tracked_caret.rect == r) return false;
  tracked_caret = {at->key_path, r};
  return true;
}

void Core::set_window_active(bool active) {
  if (active) deactivation_noted = false;
  if (window_active != active) {
    if (active && window_active == false) held_keys_released = false;
    window_active = active;
    Tx sink = new_tx();
    if (run_activation_hook(active, sink)) {
      drain_requests(sink);
      effects.merge(std::move(sink));
      dirty = true;
    }
    if (!active) {
      flush_pointer();
      pending_key_press.reset();
    }
    const bool handled =
        !nodes.empty() && el::handler_set::handlers_of(nodes[0].handlers).on_window_focus;
    if (commit_count == 0 || dirty || handled)
      actions.push(input::Action::of(input::ActionKind::WindowFocus, {}, uint8_t(active)));
    if (!active) {
      if (!deactivation_noted) {
        deactivation_noted = true;
        modifier_keys = {};
        extra_modifiers = 0;
        dismiss_tooltip(*this);
        actions.push(
            input::Action::of(input::ActionKind::KeyInput, {}, uint8_t(input::KeyState::Clear)));
      }
      held_keys.clear();
      held_keys_released = true;
      for (std::string& key : std::exchange(hovered_keys, {}))
        actions.push(input::Action::of(input::ActionKind::HoverChange, std::move(key)));
    }
  }
  if (!active) {
    input_click.clear();
    reset_wheel_gesture();
  }
}

namespace frame {

void queue_held_drag_end(Core& rt) {
  if (!rt.pending_drag_end) return;
  input::Action a = std::move(*rt.pending_drag_end);
  rt.pending_drag_end.reset();
  a.tag = input::ActionKind::DragEnd;
  a.byte = uint8_t(input::DragOutcome::Cancelled);
  rt.actions.push(std::move(a));
}

}  // namespace frame

}  // namespace quon::runtime
