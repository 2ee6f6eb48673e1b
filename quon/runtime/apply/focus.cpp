// Keyboard focus after the commit: the driver's decision is carried out on the installed
// table, modal scopes that closed give focus back to where it was before they opened, an open
// one pulls focus inside, and focus inside a group that follows its preferred member moves
// there.
#include <algorithm>
#include <span>
#include <utility>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/table_upkeep.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/focus_commit.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/installed.h"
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

void Pass::decide_focus() {
  apply::own(rt_).apply_counts.inputs_skipped = 0;
  if (!rt_.commit_state.focus_decided) return;
  const auto count = uint32_t(fresh_.size() - record_.leaving);
  const std::span<Node> fresh = std::span(fresh_).first(count);
  input::focus::InputRecords inputs;
  uint64_t read = 0;
  if (moved_valid_) {
    // A placeholder holds no input, and a moved record holds one only where the last summary
    // noted it.
    each_counted(old_summary_.inputs_used, count, [&](uint32_t i) {
      ++read;
      if (i < count && fresh_[i].input) inputs.fresh.push_back(i);
    });
    const std::vector<Node>& old = rt_.nodes;
    std::span<const CleanSpan> ahead = scratch_.moved_old;
    for (uint32_t i = 0; i < old.size(); ++i) {
      while (!ahead.empty() && ahead.front().old_start + ahead.front().len <= i)
        ahead = ahead.subspan(1);
      if (!ahead.empty() && ahead.front().old_start <= i) {
        i = ahead.front().old_start + ahead.front().len - 1;
        continue;
      }
      ++read;
      if (old[i].input) inputs.old.push_back(i);
    }
    apply::own(rt_).apply_counts.inputs_skipped = count + rt_.nodes.size() - read;
  }
  const input::focus::InputRecords* listed = moved_valid_ ? &inputs : nullptr;
  input::focus::keep_unmounted_inputs(rt_, fresh, listed);
  decided_focus_ = input::focus::commit_decision(rt_, fresh, listed);
}

void Pass::focus_after_commit() {
  Core& rt = rt_;
  // The table was installed under the old generation: an exit mask of the same node count
  // would still answer for the old table, whose leaving nodes it does not know.
  rt.exit_cache.valid = false;
  // The installed table's summary notes every record with an input while it notes them by index.
  const Summary& summary = rt.apply_state.summary;
  const bool listed = rt.apply_state.moved_skips && !summary.many_noted;
  const std::span<const uint32_t> inputs =
      summary.inputs_used ? std::span<const uint32_t>(summary.noted) : std::span<const uint32_t>();
  const auto set_focus = [&](std::optional<std::string> key) {
    if (listed) {
      input::focus::set_focus(rt, std::move(key), rt.input_state.focus_visible, inputs);
    } else {
      input::focus::set_focus(rt, std::move(key), rt.input_state.focus_visible);
    }
  };
  if (commit::take_focus_decision(rt)) set_focus(std::move(decided_focus_));
  if (rt.apply_state.summary.dismiss_used || !rt.apply_state.moved_skips) {
    paint::update_modal_scope(rt);
  } else {
    // Without a dismiss handler there is no modal scope, and every node takes input.
    paint::clear_modal_scope(rt);
  }

  // Closed scopes, newest first; an open one stops the unwinding.
  while (!rt.apply_state.focus_returns.empty()) {
    const FocusReturn entry = rt.apply_state.focus_returns.back();
    if (input::focus::node_by_key(rt, entry.scope)) break;
    apply::own(rt).focus_returns.pop_back();
    if (rt.input_state.focus && !input::focus::at_or_under(*rt.input_state.focus, entry.scope) &&
        input::focus::node_by_key(rt, *rt.input_state.focus))
      continue;
    std::optional<std::string> target;
    if (entry.restore && input::focus::node_by_key(rt, *entry.restore)) target = entry.restore;
    set_focus(std::move(target));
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
      apply::own(rt).focus_returns.push_back({scope, std::move(restore)});
      input::release_pointer_keys(rt);
    }
    if (!rt.input_state.focus || !inside_modal(*rt.input_state.focus)) {
      const std::vector<uint32_t> order = input::focus::tab_order(rt);
      set_focus(order.empty() ? scope : rt.nodes[order.front()].key_path);
    }
  }

  if (!rt.input_state.focus) return;
  const auto f = node_of(rt, *rt.input_state.focus);
  if (!f) return;
  const Node& focused = rt.nodes[*f];
  if (focused.input || has(focused, &FocusSpec::preferred)) return;
  const auto group = input::focus::nearest_group(rt.nodes, *f);
  if (!group || !has(rt.nodes[*group], &FocusSpec::focus_follows_preferred)) return;
  for (uint32_t c = 0; c < rt.nodes.size(); ++c) {
    const Node& n = rt.nodes[c];
    if (!has(n, &FocusSpec::preferred) || input::focus::nearest_group(rt.nodes, c) != group)
      continue;
    if (!input::focus::tab_stop(rt, c) || !input::focus::is_focusable(rt, c)) continue;
    set_focus(n.key_path);
    return;
  }
}

}  // namespace quon::runtime::apply
