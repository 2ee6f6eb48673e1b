// The keyboard activation of the focused link.
#include "quon/runtime/selection/keyboard.h"

#include <string>

#include "quon/runtime/core.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::selection {

bool activate_focused_link(Core& rt, uint32_t node, Tx& fx) {
  const std::optional<size_t> link = rt.input_state.focused_link;
  if (!link || node >= rt.nodes.size()) return false;
  const Node& n = rt.nodes[node];
  if (!n.text || *link >= n.text->links.size()) return false;
  // The handler may replace the node table.
  const std::string key = n.key_path;
  input::activate_link(rt, key, *link, fx);
  return true;
}

}  // namespace quon::runtime::selection
