// Focus queries and the focus move.
#include "quon/runtime/input/focus.h"

#include <algorithm>

#include "quon/runtime/core.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint.h"

namespace quon::runtime::focus {

std::optional<uint32_t> node_by_key(const Core& rt, std::string_view key) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    if (rt.nodes[i].key_path != key || rt.in_exiting_subtree(i)) continue;
    bool held = true;
    for (std::optional<uint32_t> a = i; a && held; a = rt.nodes[*a].parent)
      held = rt.scene.contains(rt.nodes[*a].id);
    if (held) return i;
  }
  return std::nullopt;
}

bool is_focusable(const Core& rt, uint32_t index) {
  const Node& n = rt.nodes[index];
  if (n.disabled != 0 || !paint::in_modal_scope(rt, index) || rt.in_exiting_subtree(index))
    return false;
  if (!(n.placed[2] > 0) || !(n.placed[3] > 0)) return false;
  for (std::optional<uint32_t> a = index; a; a = rt.nodes[*a].parent) {
    if (!(rt.nodes[*a].opacity > 0)) return false;
  }
  return true;
}

bool tab_stop(const Core& rt, uint32_t index) {
  const Node& n = rt.nodes[index];
  return (n.focus_spec && n.focus_spec->focusable) || (n.input && bool(n.input->hooks[0]));
}

std::vector<uint32_t> tab_order(const Core& rt) {
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    if (tab_stop(rt, i) && is_focusable(rt, i)) order.push_back(i);
  }
  auto tab_index = [&](uint32_t i) {
    const Node& n = rt.nodes[i];
    return n.focus_spec ? n.focus_spec->order : 0u;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return tab_index(a) < tab_index(b); });
  return order;
}

void set_focus(Core& rt, std::optional<std::string> key, bool keyboard) {
  rt.input_state.focus = std::move(key);
  rt.input_state.focus_visible = keyboard;
  rt.input_state.hover_focus = false;
  for (Node& n : rt.nodes) {
    if (n.input)
      n.input->edit.focused = rt.input_state.focus && *rt.input_state.focus == n.key_path;
  }
}

}  // namespace quon::runtime::focus
