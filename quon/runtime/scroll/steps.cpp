// The scrolling services the frame turn calls. Momentum, glide springs, sticky headers and
// virtual-row anchoring belong to the scrolling stage; until it lands a step clamps offsets
// to the content and lands running glides at their targets.
#include <algorithm>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/key_index.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/viewport.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime {

namespace scroll {

bool is_viewport(const Node& n) {
  return commit::NodeCold::of(n.cold).scroll_viewport != 2;
}

bool scrolls_on(const Node& n, Axis axis) {
  if (!is_viewport(n)) return false;
  const uint8_t mode = commit::NodeCold::of(n.cold).scroll_mode;
  return axis == kVertical ? mode != 1 : mode != 0;
}

bool sticks_to_end(const Node& n) {
  return is_viewport(n) && (commit::NodeCold::of(n.cold).scroll_viewport & 1) != 0;
}

std::optional<uint32_t> scroller_of(std::span<const Node> nodes, uint32_t index, Axis axis) {
  std::optional<uint32_t> i = index;
  while (i && *i < nodes.size()) {
    if (scrolls_on(nodes[*i], axis)) return i;
    i = nodes[*i].parent;
  }
  return std::nullopt;
}

}  // namespace scroll

void scroll::step_scroll(Core& rt, float dt) {
  for (auto& [id, s] : rt.scroll_stage.scrolls) {
    // A glide lands at its target, a vertical one without a target at the end.
    if (dt > 0 && (s.glide[0] || s.glide[1])) {
      if (s.glide[0]) s.x = s.glide_target[0].value_or(s.x);
      if (s.glide[1]) s.y = s.glide_target[1].value_or(s.max_y);
      s.changed = true;
      s.glide = {false, false};
      s.glide_target = {};
      s.glide_velocity = {0, 0};
    }
    s.x = std::clamp(s.x, 0.0, std::max(s.max_x, 0.0));
    s.y = std::clamp(s.y, 0.0, std::max(s.max_y, 0.0));
  }
}

// Growth rows step at their fixed rate with their stack's settings; the row before a stack's
// last child is its tail. Content slides join when the scrolling stage lands.
bool scroll::step_content_slides(Core& rt, float dt) {
  if (rt.settle_state.growth.empty()) return false;
  const uint32_t steps = motion::growth_steps(rt.settle_state.growth_carry, double(dt));
  struct Row {
    motion::GrowthSettings settings;
    bool tail = false;
    scroll::Stack* stack = nullptr;
  };
  NodeMap<Row> rows;
  for (auto& [id, stack] : rt.scroll_stage.stacks) {
    motion::GrowthSettings g;
    if (const auto at = rt.paint_state.paint_index.find(id);
        at != rt.paint_state.paint_index.end() && at->second < rt.nodes.size()) {
      if (const auto& spec = commit::NodeCold::of(rt.nodes[at->second].cold).growth) {
        g = {spec->spring_duration, spec->spring_bounce, spec->max_lead,
             spec->min_lead,        spec->lead_decay,    spec->duration_scale};
      }
    }
    stack.moving = false;
    for (size_t k = 0; k < stack.rows.size(); ++k)
      rows[stack.rows[k]] = {g, k + 2 == stack.rows.size(), &stack};
  }
  bool moving = false;
  for (auto& [id, track] : rt.settle_state.growth) {
    const auto r = rows.find(id);
    const Row row = r == rows.end() ? Row{} : r->second;
    for (uint32_t k = 0; k < steps; ++k)
      track.step(row.settings, row.settings.duration, row.settings.bounce, row.tail);
    if (track.settled()) continue;
    moving = true;
    if (row.stack) row.stack->moving = true;
  }
  return moving;
}

void scroll::update_sticky(Core&, const Tx&) {}

void scroll::anchor_virtual_rows(Core&) {}

void scroll::drop_scroll_anchors(Core& rt) {
  rt.turn_state.scroll_anchors.clear();
  rt.turn_state.settle_anchors.clear();
}

std::optional<uint32_t> scroll::find_keyed(const Core& rt, std::string_view key) {
  if (rt.key_index.usable_for(rt.nodes, rt.generation)) return rt.key_index.first(rt.nodes, key);
  return commit::key_index::scan_first(rt.nodes, key);
}

// Brings the named element into its vertical scroller's view with the least movement.
void scroll::sync_horizontal_scroll(Core& rt, const el::tx::ScrollRequest& request, bool) {
  std::optional<uint32_t> target;
  for (uint32_t i = 0; i < rt.nodes.size() && !target; ++i)
    if (rt.nodes[i].named(request.key) && !rt.in_exiting_subtree(i)) target = i;
  if (!target) return;
  const std::optional<uint32_t> s =
      rt.nodes[*target].parent
          ? scroll::scroller_of(rt.nodes, *rt.nodes[*target].parent, scroll::kVertical)
          : std::nullopt;
  if (!s) return;
  const auto it = rt.scroll_stage.scrolls.find(rt.nodes[*s].id);
  if (it == rt.scroll_stage.scrolls.end()) return;
  scroll::ScrollState& st = it->second;
  const double top = double(rt.nodes[*target].abs.y0) - double(rt.nodes[*s].abs.y0);
  const double bottom = double(rt.nodes[*target].abs.y1) - double(rt.nodes[*s].abs.y0);
  const double extent = double(rt.nodes[*s].rect.h);
  double y = st.y;
  if (top < y) {
    y = top;
  } else if (bottom > y + extent) {
    y = bottom - extent;
  }
  st.y = std::clamp(y, 0.0, std::max(st.max_y, 0.0));
  st.changed = true;
}

bool scroll::virtual_needs_window(const Core& rt) {
  for (const auto& [path, list] : rt.commit_state.virtual_lists) {
    const auto id = rt.path_ids.path_ids.find(list.viewport_path);
    if (id == rt.path_ids.path_ids.end()) continue;
    const auto s = rt.scroll_stage.scrolls.find(id->second);
    if (s == rt.scroll_stage.scrolls.end()) continue;
    if (const auto at = rt.commit_state.id_index.find(id->second);
        at != rt.commit_state.id_index.end() && at->second < rt.nodes.size() &&
        rt.in_exiting_subtree(at->second))
      continue;
    if (list.needs_window(s->second.stuck_to_bottom, float(s->second.y))) return true;
  }
  return false;
}

}  // namespace quon::runtime
