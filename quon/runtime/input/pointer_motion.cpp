// Pointer moves: the position, local pointer-move handlers, hover, and while a press is held its
// drag steps, the drag-out start, selection drags and text-input drags.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "quon/element/events.h"
#include "quon/element/handlers.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/drag_out.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/hit.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/selection/motion.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::input {

namespace {

// The node with the key outside any leaving subtree, first in table order.
std::optional<uint32_t> first_live(const Core& rt, std::string_view key) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].key_path == key && !rt.in_exiting_subtree(i)) return i;
  return std::nullopt;
}

bool in_box(const Box& r, float x, float y) {
  return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

void queue_pointer_moves(Core& rt, float x, float y) {
  const bool turned = !rt.paint_state.turns.empty();
  for (const paint::Hit& hit : rt.paint_state.hits) {
    if (turned ? !input::entry_holds(rt, hit, x, y) : !in_box(hit.rect, x, y)) continue;
    const std::optional<uint32_t> n = input::hit_node(rt, hit);
    if (!n || !el::handler_set::handlers_of(rt.nodes[*n].handlers).on_pointer_move_local) continue;
    const auto local = input::local_point(rt, *n, x, y);
    input::own(rt).actions.push(
        input::act::PointerMove{rt.nodes[*n].key_path, {local[0], local[1], x, y}});
  }
}

bool over_hit_rect(const Core& rt, uint32_t node, float x, float y) {
  const NodeId id = rt.nodes[node].id;
  return std::any_of(
      rt.paint_state.hits.begin(), rt.paint_state.hits.end(),
      [&](const paint::Hit& h) { return h.id == id && input::entry_holds(rt, h, x, y); });
}

}  // namespace

void pointer_motion(Core& rt, bool moved, float x, float y) {
  input::PointerState& p = input::own(rt).pointer;
  const uint64_t links_before = selection::links::states_stamp(rt);
  if (!p.inside || p.x != x || p.y != y) {
    p.suppressed = false;
    if (!rt.turn_state.content_moving && runtime::motion::pending(rt))
      frame::mark_content_moving(rt);
    p.hover_held.reset();
  }
  p.inside = true;
  p.x = x;
  p.y = y;
  if (x >= 0 && y >= 0 && x < rt.viewport[0] && y < rt.viewport[1]) p.outside = false;
  queue_pointer_moves(rt, x, y);
  input::hover_at(rt);
  // Moving onto, along or off a link repaints it even when no handler runs.
  if (selection::links::states_stamp(rt) != links_before) frame::want_frame(rt);
  if (!p.press_key) return;
  if (host::drag_out::pointer_step(rt, x, y)) return;
  const float travel = std::max(std::fabs(x - p.press_x), std::fabs(y - p.press_y));
  if (travel > input::kClickSlop) p.moved = true;
  if (rt.selection_stage.state.dragging) selection::drag_to(rt, x, y);

  input::InputClick& clicks = input::own(rt).input_click;
  if (clicks.pressed) {
    if (!moved || !clicks.drag_key) return;
    if (travel > input::kClickSlop) clicks.clear_last();
    const std::optional<uint32_t> n = first_live(rt, *clicks.drag_key);
    if (!n || !rt.nodes[*n].input) {
      clicks.drop_drag();
      return;
    }
    const Node& in = rt.nodes[*n];
    clicks.steps.push_back({in.key_path, input::ClickStep::Drag, 1});
    const auto local = input::local_point(rt, *n, x, y);
    input::own(rt).actions.push(input::act::InputPress{
        in.key_path, {local[0] - in.content_inset[0], local[1] - in.content_inset[1]}});
    return;
  }

  const std::optional<uint32_t> n = first_live(rt, *p.press_key);
  if (!n) return;
  p.press_over = !p.scrolled && over_hit_rect(rt, *n, x, y);
  const Handlers& h = el::handler_set::handlers_of(rt.nodes[*n].handlers);
  const bool drag_out = rt.host_state.drag_out_allowed && bool(h.drag_out);
  if (!moved || !h.on_drag || drag_out) return;
  element::Drag d = input::drag_at(rt, *n, x, y);
  d.phase = element::Drag::Phase::Move;
  input::own(rt).actions.push(input::act::DragMove{*p.press_key, p.button, d});
}

}  // namespace quon::runtime::input
