// File drag targets, drop hover and drops.
#include "quon/runtime/input/drop.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "quon/element/handlers.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_requests.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/hit.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/hit_list.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::runtime::input {

namespace {

using el::drop::DropSpec;

const DropSpec* spec_of(const Node& n) {
  const Handlers& h = el::handler_set::handlers_of(n.handlers);
  return h.file_drop ? h.file_drop.get() : nullptr;
}

const DropSpec* live_spec(const Core& rt, const std::string& key) {
  const std::optional<uint32_t> n = input::focus::node_by_key(rt, key);
  return n ? spec_of(rt.nodes[*n]) : nullptr;
}

DropPoint local_point_for_key(const Core& rt, const std::string& key, DropPoint point) {
  if (!point) return std::nullopt;
  const std::optional<uint32_t> n = input::focus::node_by_key(rt, key);
  if (!n) return std::nullopt;
  return local_point(rt, *n, (*point)[0], (*point)[1]);
}

// The node the walk starts from; `blocked` when the point lies outside the window, or over
// nothing available while a modal element is up.
struct Start {
  std::optional<uint32_t> node;
  bool blocked = false;
};

Start start_node(const Core& rt, DropPoint point) {
  if (!point) return {};
  const float x = (*point)[0], y = (*point)[1];
  if (!(x >= 0 && x < rt.viewport[0] && y >= 0 && y < rt.viewport[1])) return {{}, true};
  std::optional<uint32_t> hit;
  const std::optional<size_t> entry =
      topmost_entry(rt, x, y, [&](std::optional<uint32_t> n) { return n && available(rt, *n); });
  if (entry) hit = hit_node(rt, rt.paint_state.hits[*entry]);
  const auto& zones = rt.paint_state.drop_targets;
  for (size_t i = zones.size(); i-- > 0;) {
    const paint::DropTarget& z = zones[i];
    if (!(x >= z.rect.x0 && y >= z.rect.y0 && x < z.rect.x1 && y < z.rect.y1)) continue;
    if (z.node >= rt.nodes.size() || !available(rt, z.node)) continue;
    if (hit && *entry >= z.hits_before) return {hit};
    return {z.node};
  }
  if (hit) return {hit};
  return {{}, rt.paint_state.modal_node.has_value()};
}

std::optional<DropTarget> takes_drop(const Core& rt, uint32_t node,
                                     std::span<const std::string> paths) {
  if (node >= rt.nodes.size() || !available(rt, node)) return std::nullopt;
  const DropSpec* spec = spec_of(rt.nodes[node]);
  if (!spec) return std::nullopt;
  DropSpec::Split split = spec->split(paths);
  const bool takes = !split.accepted.empty() ||
                     (!split.rejected.empty() && (spec->on_reject || spec->on_reject_hover));
  if (!takes) return std::nullopt;
  return DropTarget{std::move(split.accepted), std::move(split.rejected), node};
}

}  // namespace

std::optional<DropTarget> find_drop_target(const Core& rt, std::span<const std::string> paths,
                                           DropPoint point) {
  if (paths.empty() || rt.nodes.empty()) return std::nullopt;
  const Start start = start_node(rt, point);
  if (start.blocked) return std::nullopt;
  for (std::optional<uint32_t> at = start.node; at; at = rt.nodes[*at].parent)
    if (std::optional<DropTarget> t = takes_drop(rt, *at, paths)) return t;
  const uint32_t fallback = rt.paint_state.modal_node.value_or(0);
  return takes_drop(rt, fallback, paths);
}

std::optional<DropAim> drop_target(const Core& rt, std::span<const std::string> paths,
                                   DropPoint point) {
  const std::optional<DropTarget> t = find_drop_target(rt, paths, point);
  if (!t) return std::nullopt;
  return DropAim{rt.nodes[t->node].key_path, !t->accepted.empty()};
}

bool set_drop_hover(Core& rt, std::optional<DropAim> aim, DropPoint point, Tx& fx) {
  std::optional<DropHover>& hover = input::own(rt).drop_hover;
  if (!hover && !aim) return false;
  if (hover && aim && hover->key == aim->key && hover->accepts == aim->accepts) return false;
  std::optional<DropHover> left = std::move(hover);
  hover.reset();
  auto handler_of = [](const DropSpec* spec, bool accepts) {
    return spec ? (accepts ? spec->on_drop_hover : spec->on_reject_hover) : DropHover::Handler{};
  };
  if (aim)
    hover = DropHover{aim->key, aim->accepts, handler_of(live_spec(rt, aim->key), aim->accepts)};
  bool ran = false;
  auto notify = [&](const DropHover& h, bool entered) {
    DropHover::Handler run = handler_of(live_spec(rt, h.key), h.accepts);
    if (!run) run = h.captured;
    if (!run) return;
    host::log_interaction(rt,
                          fmt::format("{}:{}:{}", h.accepts ? "drop-hover" : "drop-rejected-hover",
                                      entered ? "true" : "false", h.key));
    fx.drop_position = entered ? local_point_for_key(rt, h.key, point) : std::nullopt;
    run(rt.handler_states(), entered, fx);
    fx.drop_position.reset();
    ran = true;
  };
  if (left) notify(*left, false);
  if (hover) notify(*hover, true);
  return ran;
}

bool drag_over(Core& rt, std::span<const std::string> paths, DropPoint point, Tx& fx) {
  std::optional<DropAim> t = drop_target(rt, paths, point);
  host::set_file_drag_target(
      rt, t ? std::optional(host::FileDrag::Target{t->key, t->accepts}) : std::nullopt);
  const bool handled = set_drop_hover(rt, t, point, fx);
  if (!t || !t->accepts) return handled;
  const DropSpec* spec = live_spec(rt, t->key);
  const DropPoint local = local_point_for_key(rt, t->key, point);
  if (!spec || !spec->on_drop_move || !local) return handled;
  host::log_interaction(rt, fmt::format("drop-move:{}", t->key));
  fx.drop_position = local;
  const auto on_move = spec->on_drop_move;
  on_move(rt.handler_states(),
          element::PointerEvent{(*local)[0], (*local)[1], (*point)[0], (*point)[1]}, fx);
  fx.drop_position.reset();
  return true;
}

bool run_file_drag(Core& rt, const act::FileDrag& f, Tx& fx) {
  switch (f.kind) {
    case FileDragKind::Hover:
      return drag_over(rt, f.paths, f.position, fx);
    case FileDragKind::Move: {
      host::clear_file_drag_move(rt);
      const host::FileDrag& drag = rt.host_state.file_drag;
      if (!drag.active) return false;
      const std::vector<std::string> paths = drag.paths;
      return drag_over(rt, paths, drag.position, fx);
    }
    case FileDragKind::Drop: {
      const std::optional<DropTarget> t = find_drop_target(rt, f.paths, f.position);
      const bool left = set_drop_hover(rt, std::nullopt, f.position, fx);
      const DropSpec* spec = t ? spec_of(rt.nodes[t->node]) : nullptr;
      if (!spec) return left;
      const std::string key = rt.nodes[t->node].key_path;
      // The handlers may change what the record holds; they run from their own copies.
      const DropSpec handlers = *spec;
      bool ran = false;
      fx.drop_position = local_point_for_key(rt, key, f.position);
      if (!t->accepted.empty() && handlers.on_drop) {
        host::log_interaction(rt, fmt::format("drop-files:{}:{}", t->accepted.size(), key));
        handlers.on_drop(rt.handler_states(), t->accepted, fx);
        ran = true;
      }
      if (!t->rejected.empty() && handlers.on_reject) {
        host::log_interaction(rt, fmt::format("drop-rejected:{}:{}", t->rejected.size(), key));
        handlers.on_reject(rt.handler_states(), t->rejected, fx);
        ran = true;
      }
      fx.drop_position.reset();
      return ran || left;
    }
    case FileDragKind::Leave:
      return set_drop_hover(rt, std::nullopt, f.position, fx);
  }
  return false;
}

}  // namespace quon::runtime::input
