// The pointer's side of a drag-out.
#include "quon/runtime/input/drag_out.h"

#include <optional>
#include <utility>

#include "quon/runtime/input/input_state.h"

namespace quon::runtime::input {

bool drag_out_due(Core& rt, float x, float y) {
  PointerState& p = input::own(rt).pointer;
  if (!p.press_key || !p.drag_out_armed) return false;
  const float dx = x - p.press_x, dy = y - p.press_y;
  if (dx * dx + dy * dy <= p.drag_out_distance * p.drag_out_distance) return false;
  p.drag_out_armed = false;
  return true;
}

void start_drag_out(Core& rt, const std::string& key) {
  InputState& in = input::own(rt);
  PointerState& p = in.pointer;
  if (std::optional<std::string> old = std::exchange(p.drag_out, std::nullopt))
    in.actions.push(act::DragEnd{std::move(*old), DragOutcome::Cancelled});
  in.actions.push(act::DragStart{key});
  p.drag_out = key;
  p.press_key.reset();
  p.press_over = false;
}

bool take_drag_out(Core& rt, const std::string& key) {
  std::optional<std::string>& pending = input::own(rt).pointer.drag_out;
  if (!pending || *pending != key) return false;
  pending.reset();
  return true;
}

}  // namespace quon::runtime::input
