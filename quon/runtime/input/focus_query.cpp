// Focus questions of the paint build.
#include "quon/runtime/input/focus_query.h"

#include "quon/runtime/core.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::input::focus {

bool is_group_role(std::span<const Node> nodes, uint32_t index) {
  const std::string_view r = nodes[index].role;
  return r == "list" || r == "tree" || r == "grid" || r == "menu" || r == "listbox";
}

bool ring_covers(const Core& rt, uint32_t index) {
  if (!rt.input_state.focus_visible || !rt.input_state.focus) return false;
  for (std::optional<uint32_t> i = index; i; i = rt.nodes[*i].parent) {
    const Node& n = rt.nodes[*i];
    if (n.key_path == *rt.input_state.focus) return true;
    if (n.focus_spec && n.focus_spec->focusable) return false;
  }
  return false;
}

}  // namespace quon::runtime::input::focus
