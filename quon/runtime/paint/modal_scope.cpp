// The modal scope: the topmost live element with a dismiss handler, everything after it in the
// table, and whatever is anchored into or parented under what is already inside.
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::runtime::paint {

namespace {

bool has_dismiss(const Node& node) {
  return node.dismiss || (node.handlers && bool(node.handlers->dismiss));
}

}  // namespace

bool in_modal_scope(const Core& rt, uint32_t index) {
  return !rt.paint_state.modal_node ||
         (index < rt.paint_state.input_mask.size() && rt.paint_state.input_mask[index]);
}

void update_modal_scope(Core& rt) {
  const uint32_t n = uint32_t(rt.nodes.size());
  paint::own(rt).modal_node.reset();
  for (uint32_t k = n; k-- > 0;) {
    if (!has_dismiss(rt.nodes[k]) || rt.in_exiting_subtree(k)) continue;
    bool live = true;
    for (std::optional<uint32_t> i = k; i && live; i = rt.nodes[*i].parent) {
      live = rt.scene.contains(rt.nodes[*i].id);
    }
    if (!live) continue;
    paint::own(rt).modal_node = k;
    break;
  }

  std::vector<bool> mask(n, true);
  if (rt.paint_state.modal_node) {
    for (uint32_t j = 0; j < *rt.paint_state.modal_node; ++j)
      mask[j] = false;
  }
  for (bool admitted = true; admitted;) {
    admitted = false;
    for (uint32_t j = 0; j < n; ++j) {
      if (mask[j] || rt.in_exiting_subtree(j)) continue;
      const Node& node = rt.nodes[j];
      bool in = false;
      if (node.cold && node.cold->anchor) {
        const std::string& name = node.cold->anchor->key;
        for (uint32_t c = 0; c < n && !in; ++c) {
          in = mask[c] && rt.nodes[c].key && *rt.nodes[c].key == name;
        }
      }
      if (!in && node.parent) in = mask[*node.parent];
      if (in) mask[j] = admitted = true;
    }
  }
  paint::own(rt).input_mask = std::move(mask);
}

}  // namespace quon::runtime::paint
