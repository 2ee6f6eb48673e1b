// Element queries answered from the last paint, live-binding intents and the set of empty
// leaf keys.
#include "quon/runtime/elements.h"

#include <iterator>

#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/motion/flight.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/tables.h"

namespace quon::runtime {

namespace elements {

uint32_t intent(const Node& node) {
  static constexpr uint8_t kBits[] = {4, 1, 3, 0, 3, 0, 0};
  if (!node.cold) return 0;
  uint32_t bits = 0;
  for (const commit::LiveBinding& b : node.cold->bindings) {
    if (!b.transition.has() && b.kind < std::size(kBits)) bits |= kBits[b.kind];
  }
  return bits;
}

bool is_empty(const Node& node, bool) {
  // The inline fill and border are drawn without a visual part.
  return !node.visual && !node.text_layout && !node.text && !node.input && !node.handlers &&
         !node.dismiss && node.fill.a == 0 && (node.border_width == 0 || node.border_color.a == 0);
}

}  // namespace elements

void pick_elements(Core& rt, Tx& frame_fx, States states) {
  std::vector<ElementQuery> queries = std::exchange(frame_fx.element_queries, {});
  const auto within = [&](uint32_t scope, uint32_t n) {
    for (std::optional<uint32_t> k = n; k; k = rt.nodes[*k].parent) {
      if (*k == scope) return true;
    }
    return false;
  };
  const auto pick = [&](const ElementQuery& q) -> std::optional<Picked> {
    std::optional<uint32_t> scope;
    if (q.key) {
      for (uint32_t k = 0; k < rt.nodes.size() && !scope; ++k) {
        if (motion::flight::selects(*q.key, rt.nodes[k].key_path, rt.nodes[k].flight)) scope = k;
      }
      if (!scope) return std::nullopt;
    }
    const size_t count = rt.child_order.empty() ? rt.nodes.size() : rt.child_order.size();
    for (size_t i = count; i-- > 0;) {
      const uint32_t n = rt.child_order.empty() ? uint32_t(i) : rt.child_order[i];
      if (scope && !within(*scope, n)) continue;
      if (n >= rt.paint_state.presented_rects.size() || n >= rt.paint_state.placements.size())
        continue;
      if (!q.include_invisible && !(rt.paint_state.placements[n].opacity > 0)) continue;
      if (rt.in_exiting_subtree(n)) continue;
      if (!inside_clip(rt, n, q.point[0], q.point[1])) continue;
      return Picked{rt.nodes[n].key_path, rt.nodes[n].flight};
    }
    return std::nullopt;
  };

  for (ElementQuery& q : queries) {
    std::optional<Picked> answer = pick(q);
    if (!q.answer || !*q.answer) continue;
    ElementQuery::Answer callback = std::move(**q.answer);
    q.answer->reset();
    callback(states, std::move(answer), frame_fx);
    frame::want_commit(rt);
  }
  // Queries the callbacks made are answered next turn, after its actions.
  for (ElementQuery& q : frame_fx.element_queries)
    frame::queue_element_query(rt, std::move(q));
  frame_fx.element_queries.clear();
}

std::unordered_set<std::string_view> element_snapshot(const Core& rt) {
  std::vector<uint8_t> has_children(rt.nodes.size(), 0);
  for (const Node& node : rt.nodes) {
    if (node.parent) has_children[*node.parent] = 1;
  }
  std::unordered_set<std::string_view> keys;
  for (size_t k = 0; k < rt.nodes.size(); ++k) {
    if (!has_children[k] && elements::is_empty(rt.nodes[k], false))
      keys.insert(rt.nodes[k].key_path);
  }
  return keys;
}

}  // namespace quon::runtime
