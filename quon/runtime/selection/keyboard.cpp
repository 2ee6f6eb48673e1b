// The keyboard activation of the focused link.
#include "quon/runtime/selection/keyboard.h"

#include <string>

#include "quon/runtime/core.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/selection/selection.h"
#include "quon/runtime/selection/text_selection.h"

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

bool selection_resolves(const Core& rt) {
  const ResolvedEnd a = resolve_anchor(rt);
  return a && resolve_focus(rt, a);
}

std::optional<std::string> selected_text(const Core& rt) {
  const Shared snapshot = selection_snapshot(rt);
  if (!snapshot || snapshot->text.empty()) return std::nullopt;
  return snapshot->text;
}

void sync_selection_focus(Core& rt) {
  after_selection_change(rt);
}

bool select_all(Core& rt) {
  const SelectionState& s = rt.selection_stage.state;
  std::optional<uint32_t> scope;
  if (s.remembered_scope) scope = node_by_key_path(rt, *s.remembered_scope);
  std::optional<uint32_t> first, last;
  const auto span = [&](std::optional<uint32_t> within) {
    for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
      if (!selectable_element(rt, i)) continue;
      if (within && !selectable_in_scope(rt, i, *within)) continue;
      if (!first) first = i;
      last = i;
    }
  };
  span(scope);
  // A remembered path that is no selection scope (a lone text) stands for the whole window.
  if (!first && scope) span(scope = std::nullopt);
  if (!first) return false;
  const auto mounted = [](uint32_t node) {
    ResolvedEnd e;
    e.kind = ResolvedEnd::Kind::Mounted;
    e.node = node;
    return e;
  };
  select_span(rt, mounted(*first), mounted(*last));
  host::log_interaction(rt, "select all " + (scope ? rt.nodes[*scope].key_path : std::string()));
  return true;
}

}  // namespace quon::runtime::selection
