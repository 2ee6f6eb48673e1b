// The paint order of the node table: the tree walk with each node's children regrouped (plain,
// then sticky, then anchored and dismissable ones on top), and flying and raised subtrees taken
// out of the walk and painted after the whole tree.
#include <algorithm>

#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/sticky.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/tables.h"

namespace quon::runtime {

void build_child_order(Core& rt) {
  const size_t n = rt.nodes.size();
  const uint32_t none = uint32_t(n);
  std::vector<uint32_t> first(n + 1, none), next(n, none);

  // Each pass runs from the last index down, so it leaves its nodes in table order in front
  // of those linked by earlier passes.
  const auto link_where = [&](auto&& wanted) {
    for (size_t k = n; k-- > 0;) {
      if (!wanted(uint32_t(k))) continue;
      const size_t slot = rt.nodes[k].parent ? *rt.nodes[k].parent + 1 : 0;
      next[k] = first[slot];
      first[slot] = uint32_t(k);
    }
  };
  if (!rt.paint_state.layered_children) {
    link_where([](uint32_t) { return true; });
  } else {
    const auto on_top = [&](uint32_t k) { return rt.nodes[k].anchored() || rt.nodes[k].dismiss; };
    const auto sticky = [&](uint32_t k) { return scroll::sticky::spec_for(rt, k).has_value(); };
    link_where(on_top);
    link_where([&](uint32_t k) { return !on_top(k) && sticky(k); });
    link_where([&](uint32_t k) { return !on_top(k) && !sticky(k); });
  }

  std::vector<uint32_t> deferred;
  for (const auto& [id, key] : rt.settle_state.flying) {
    auto it = rt.paint_state.paint_index.find(id);
    if (it != rt.paint_state.paint_index.end()) deferred.push_back(it->second);
  }
  if (rt.paint_state.any_raised) {
    for (uint32_t k = 0; k < n; ++k) {
      if (rt.nodes[k].raised) deferred.push_back(k);
    }
  }
  std::sort(deferred.begin(), deferred.end());
  deferred.erase(std::unique(deferred.begin(), deferred.end()), deferred.end());
  const auto is_deferred = [&](uint32_t k) {
    return std::binary_search(deferred.begin(), deferred.end(), k);
  };

  rt.child_order.clear();
  // A pre-order walk from `start` over its siblings (or only its own subtree when `top` is
  // set), skipping deferred subtrees other than the top node itself.
  const auto walk = [&](uint32_t start, std::optional<uint32_t> top) {
    uint32_t g = start;
    while (g != none) {
      const bool skip = is_deferred(g) && g != top;
      if (!skip) rt.child_order.push_back(g);
      if (!skip && first[g + 1] != none) {
        g = first[g + 1];
        continue;
      }
      // Climb until a next sibling exists, never above the top node.
      for (;;) {
        if (g == top) return;
        if (next[g] != none) {
          g = next[g];
          break;
        }
        if (!rt.nodes[g].parent) return;
        g = *rt.nodes[g].parent;
      }
    }
  };
  if (first[0] != none) walk(first[0], std::nullopt);
  for (uint32_t p : deferred)
    walk(p, p);

  bool identity = rt.child_order.size() == n;
  for (size_t k = 0; identity && k < n; ++k)
    identity = rt.child_order[k] == k;
  if (identity) rt.child_order.clear();
}

}  // namespace quon::runtime
