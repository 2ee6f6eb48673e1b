// The input and tracking helpers of the turn: following the focused input's caret, window
// activation, the window's interaction tracker and the sink handed to every handler.
#include <memory>

#include "quon/element/handlers.h"
#include "quon/instrument/tracker.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/queue.h"
#include "quon/runtime/input/window_activation.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/reuse.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/wheel.h"
#include "quon/runtime/selection/rects.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::frame {

Tx new_tx(const Core& rt) {
  Tx tx;
  tx.selection = selection::selection_snapshot(rt);
  const std::optional<input::time::Instant> now = input::time::current();
  tx.input_time = now ? now->seconds() : 0;
  return tx;
}

bool track_caret(Core& rt, const std::vector<Node>* table) {
  const std::vector<Node>& t = table ? *table : rt.nodes;
  std::optional<Box> rect;
  const Node* at = nullptr;
  const auto look = [&](uint32_t i) {
    if (!t[i].input || !t[i].input->edit.focused) return;
    rect = caret_rect(rt, t, i);
    at = &t[i];
  };
  if (table && table != &rt.nodes) {
    for (uint32_t i = 0; i < t.size() && !rect; ++i)
      look(i);
  } else {
    // Runtimes that build every paint list look at every node, as a check.
    for (const uint32_t i : paint::kept_nodes(
             rt, frame::own(rt).input_nodes, [](const Node& n) { return bool(n.input); },
             rt.paint_state.always_build)) {
      look(i);
      if (rect) break;
    }
  }
  if (!rect) {
    if (!rt.turn_state.tracked_caret.key) return false;
    frame::own(rt).tracked_caret = {};
    return true;
  }
  const std::array<float, 4> r{rect->x0, rect->y0, rect->x1 - rect->x0, rect->y1 - rect->y0};
  if (rt.turn_state.tracked_caret.key == at->key_path && rt.turn_state.tracked_caret.rect == r)
    return false;
  frame::own(rt).tracked_caret = {at->key_path, r};
  return true;
}

std::optional<Box> caret_rect(const Core& rt, std::span<const Node> table, uint32_t index) {
  return selection::rects::caret_rect(rt, table, index);
}

instrument::Tracker& interaction_tracker(Core& rt) {
  std::shared_ptr<instrument::Tracker>& tracker = frame::own(rt).tracker;
  if (!tracker) tracker = std::make_shared<instrument::Tracker>();
  return *tracker;
}

void set_window_active(Core& rt, bool active) {
  if (active) frame::own(rt).deactivation_noted = false;
  if (rt.turn_state.window_active != active) {
    frame::own(rt).window_active = active;
    Tx sink = new_tx(rt);
    if (rt.run_activation_hook(active, sink)) {
      input::drain_requests(rt, sink);
      frame::own(rt).effects.merge(std::move(sink));
      frame::own(rt).dirty = true;
    }
    if (!active) input::window_lost_focus(rt);
    const bool handled =
        !rt.nodes.empty() && el::handler_set::handlers_of(rt.nodes[0].handlers).on_window_focus;
    if (rt.apply_state.commit_count == 0 || rt.turn_state.dirty || handled)
      input::queue(rt, input::act::WindowFocus{active});
    if (!active) {
      if (!rt.turn_state.deactivation_noted) {
        frame::own(rt).deactivation_noted = true;
        frame::own(rt).extra_modifiers = 0;
        input::forget_modifiers(rt);
      }
      input::hover_focus_lost(rt);
    }
  }
  if (!active) {
    input::restart_clicks(rt);
    scroll::end_wheel_gesture_record(rt);
  }
}

}  // namespace quon::runtime::frame
