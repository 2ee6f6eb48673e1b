// Keyboard focus after the commit: the driver's decision is carried out on the installed
// table, modal scopes that closed give focus back to where it was before they opened, an open
// one pulls focus inside, and focus inside a group that follows its preferred member moves
// there.
#include <algorithm>
#include <utility>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/focus_commit.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::runtime::apply {
namespace {

// The node of a key by a plain scan: leaving nodes count.
std::optional<uint32_t> node_of(const Core& rt, std::string_view key) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    if (rt.nodes[i].key_path == key) return i;
  }
  return std::nullopt;
}

const FocusSpec* spec(const Node& n) {
  return n.focus_spec ? &*n.focus_spec : nullptr;
}

bool has(const Node& n, bool FocusSpec::*flag) {
  const FocusSpec* f = spec(n);
  return f && f->*flag;
}

}  // namespace

void Pass::focus_after_commit() {
  Core& rt = rt_;
  // The table was installed under the old generation: an exit mask of the same node count
  // would still answer for the old table, whose leaving nodes it does not know.
  rt.exit_cache.valid = false;
  if (std::exchange(rt.commit_state.focus_decided, false))
    focus::set_focus(rt, std::exchange(rt.commit_state.decided_focus, {}),
                     rt.input_state.focus_visible);
  if (rt.apply_state.summary.dismiss_used || !rt.apply_state.moved_skips) {
    paint::update_modal_scope(rt);
  } else {
    // Without a dismiss handler there is no modal scope, and every node takes input.
    rt.paint_state.modal_node.reset();
    rt.paint_state.input_mask.assign(rt.nodes.size(), true);
  }

  // Closed scopes, newest first; an open one stops the unwinding.
  while (!rt.apply_state.focus_returns.empty()) {
    const FocusReturn entry = rt.apply_state.focus_returns.back();
    if (focus::node_by_key(rt, entry.scope)) break;
    rt.apply_state.focus_returns.pop_back();
    if (rt.input_state.focus && !focus::at_or_under(*rt.input_state.focus, entry.scope) &&
        focus::node_by_key(rt, *rt.input_state.focus))
      continue;
    std::optional<std::string> target;
    if (entry.restore && focus::node_by_key(rt, *entry.restore)) target = entry.restore;
    focus::set_focus(rt, std::move(target), rt.input_state.focus_visible);
  }

  auto inside_modal = [&](const std::string& key) {
    const auto i = node_of(rt, key);
    return i && rt.nodes[*i].disabled == 0 && paint::in_modal_scope(rt, *i);
  };
  if (rt.paint_state.modal_node) {
    const std::string scope = rt.nodes[*rt.paint_state.modal_node].key_path;
    const bool entered =
        std::any_of(rt.apply_state.focus_returns.begin(), rt.apply_state.focus_returns.end(),
                    [&](const FocusReturn& r) { return r.scope == scope; });
    if (!entered) {
      std::optional<std::string> restore;
      // Focus the view already moved inside remembers the focus from before this commit.
      if (rt.input_state.focus)
        restore = inside_modal(*rt.input_state.focus) ? rt.commit_state.focus_at_commit
                                                      : rt.input_state.focus;
      rt.apply_state.focus_returns.push_back({scope, std::move(restore)});
      rt.input_state.pointer.press_key.reset();
      rt.input_state.pointer.secondary_key.reset();
      rt.input_state.pointer.hover_key.reset();
    }
    if (!rt.input_state.focus || !inside_modal(*rt.input_state.focus)) {
      const std::vector<uint32_t> order = focus::tab_order(rt);
      focus::set_focus(rt, order.empty() ? scope : rt.nodes[order.front()].key_path,
                       rt.input_state.focus_visible);
    }
  }

  if (!rt.input_state.focus) return;
  const auto f = node_of(rt, *rt.input_state.focus);
  if (!f) return;
  const Node& focused = rt.nodes[*f];
  if (focused.input || has(focused, &FocusSpec::preferred)) return;
  const auto group = focus::nearest_group(rt.nodes, *f);
  if (!group || !has(rt.nodes[*group], &FocusSpec::focus_follows_preferred)) return;
  for (uint32_t c = 0; c < rt.nodes.size(); ++c) {
    const Node& n = rt.nodes[c];
    if (!has(n, &FocusSpec::preferred) || focus::nearest_group(rt.nodes, c) != group) continue;
    if (!focus::tab_stop(rt, c) || !focus::is_focusable(rt, c)) continue;
    focus::set_focus(rt, n.key_path, rt.input_state.focus_visible);
    return;
  }
}

}  // namespace quon::runtime::apply
