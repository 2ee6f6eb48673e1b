// Drag-out requests from pointer drags.
#include "quon/runtime/host/drag_out.h"

#include <fmt/format.h>
#include <algorithm>
#include <utility>

#include "quon/element/handlers.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/drag_out.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/turn.h"

namespace quon::runtime::host::drag_out {

bool pointer_step(Core& rt, float x, float y) {
  if (!input::drag_out_due(rt, x, y)) return false;
  const input::PointerState& p = rt.input_state.pointer;
  std::optional<uint32_t> n;
  for (uint32_t i = 0; i < rt.nodes.size() && !n; ++i)
    if (rt.nodes[i].key_path == *p.press_key && !rt.in_exiting_subtree(i)) n = i;
  if (!n) return false;
  const Node& node = rt.nodes[*n];
  const auto& provider = el::handler_set::handlers_of(node.handlers).drag_out;
  if (!provider) return false;
  std::optional<element::DragItem> item = provider(rt.commit_state.row_states);
  if (!item || item->empty()) return false;

  input::event_log::push(rt.log, fmt::format("drag-out {}", node.key_path));
  Request r{.key = node.key_path, .item = std::move(*item)};
  const std::optional<Box> drawn = settle::drawn_box(rt, *n);
  const Box b = drawn && (drawn->x1 > drawn->x0 || drawn->y1 > drawn->y0) ? *drawn : node.abs;
  r.box_origin = {b.x0, b.y0};
  r.box_size = {b.x1 - b.x0, b.y1 - b.y0};
  const Box clip = turn::screen_clip_of(*n, rt.paint_state.placements, rt.paint_state.turns);
  const float s = rt.scale > 0 ? rt.scale : 1;
  const float x0 = std::max(b.x0, clip.x0 / s), y0 = std::max(b.y0, clip.y0 / s);
  const float x1 = std::min(b.x1, clip.x1 / s), y1 = std::min(b.y1, clip.y1 / s);
  r.visible_origin = {x0, y0};
  r.visible_size = {std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
  r.press = {p.press_x, p.press_y};
  input::start_drag_out(rt, r.key);
  host::own(rt).drag_request = std::move(r);
  host::pointer_left(rt);
  return true;
}

std::optional<Request> take(Core& rt) {
  std::optional<Request> r = std::exchange(host::own(rt).drag_request, std::nullopt);
  if (!r || !input::take_drag_out(rt, r->key)) return std::nullopt;
  return r;
}

}  // namespace quon::runtime::host::drag_out
