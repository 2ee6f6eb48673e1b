// The commit's focus decision and the kept text inputs of rows that are not mounted.
#include "quon/runtime/input/focus_commit.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "quon/edit/text_edit.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/key_path.h"
#include "quon/runtime/commit/notes.h"
#include "quon/runtime/core.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::input::focus {

namespace {

const element::FocusSpec* spec_of(const Node& n) {
  return n.focus_spec ? &*n.focus_spec : nullptr;
}

bool bound(const Node& n) {
  return editable(n);
}

bool focused_input(const Node& n) {
  return n.input && n.input->edit.focused;
}

const edit::History* history_of(const Node& n) {
  return n.input ? n.input->edit.history.get() : nullptr;
}

bool same_model(const Node& a, const Node& b) {
  const edit::History* h = history_of(a);
  return h && h == history_of(b);
}

// Enabled, and shown with a width and a height under shown ancestors.
bool enabled_and_visible(std::span<const Node> nodes, uint32_t index) {
  const Node& n = nodes[index];
  if (n.disabled != 0 || !(n.opacity > 0) || !(n.placed[2] > 0) || !(n.placed[3] > 0)) return false;
  for (std::optional<uint32_t> a = n.parent; a; a = nodes[*a].parent)
    if (!(nodes[*a].opacity > 0)) return false;
  return true;
}

std::optional<uint32_t> find_path(std::span<const Node> nodes, std::string_view path) {
  for (uint32_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].key_path == path) return i;
  return std::nullopt;
}

bool shares_recorded(const Core& rt, const edit::TextEdit& e) {
  for (const std::weak_ptr<edit::History>& w : rt.commit_state.histories) {
    const std::shared_ptr<edit::History> h = w.lock();
    if (h && e.matches_history(h.get())) return true;
  }
  return false;
}

// The smallest key path among the kept inputs marked focused that pass the test.
template <class Test>
std::optional<std::string> smallest_kept(const Core& rt, Test passes) {
  std::optional<std::string> best;
  for (const auto& [path, e] : rt.input_state.kept_inputs) {
    if (!e.focused || !passes(path, e)) continue;
    if (!best || path < *best) best = path;
  }
  return best;
}

// Calls `f` with the index of each record of `nodes` that may hold an input, ascending: the
// listed ones, else every one, until `f` returns true; whether it did.
template <class N, class F>
bool any_input(std::span<N> nodes, const std::vector<uint32_t>* listed, F&& f) {
  if (listed) return std::any_of(listed->begin(), listed->end(), f);
  for (uint32_t i = 0; i < nodes.size(); ++i)
    if (f(i)) return true;
  return false;
}

// Rule 2: a removed element declaring where focus goes back to.
std::optional<std::string> focus_return(const Core& rt, std::span<const Node> fresh) {
  const std::optional<std::string>& held =
      rt.input_state.focus ? rt.input_state.focus : rt.input_state.last_focused_key;
  if (!held) return std::nullopt;
  const std::span<const Node> old = rt.nodes;
  for (uint32_t i = uint32_t(old.size()); i-- > 0;) {
    const Node& n = old[i];
    const element::FocusSpec* f = spec_of(n);
    if (!f || !f->return_key || rt.in_exiting_subtree(i) || find_path(fresh, n.key_path)) continue;
    std::string stands = n.key_path;
    const bool own = (f->focusable) || n.input || n.placed[2] != 0 || n.placed[3] != 0;
    if (!own && n.parent) {
      stands = old[*n.parent].key_path;
      if (stands.empty()) {
        const auto same =
            std::find_if(fresh.begin(), fresh.end(), [&](const Node& m) { return m.id == n.id; });
        if (same != fresh.end()) stands = same->key_path;
      }
    }
    if (!at_or_under(*held, stands)) continue;
    const auto r = std::find_if(fresh.begin(), fresh.end(),
                                [&](const Node& m) { return m.key == f->return_key; });
    if (r == fresh.end()) continue;
    const std::string& root = r->key_path;
    std::optional<uint32_t> first;
    for (uint32_t j = uint32_t(r - fresh.begin()); j < fresh.size(); ++j) {
      const Node& m = fresh[j];
      if (!at_or_under(m.key_path, root)) continue;
      const element::FocusSpec* mf = spec_of(m);
      const bool wants = (mf && mf->focusable) || bound(m);
      if (wants && mf && mf->preferred && enabled_and_visible(fresh, j)) return m.key_path;
      if (!first && keyed_focus_target(fresh, j, root)) first = j;
    }
    if (first) return fresh[*first].key_path;
  }
  return std::nullopt;
}

}  // namespace

bool at_or_under(std::string_view path, std::string_view key) {
  return path == key || commit::key_paths::below(path, key);
}

bool keyed_focus_target(std::span<const Node> nodes, uint32_t index, std::string_view key) {
  const Node& n = nodes[index];
  if (!at_or_under(n.key_path, key) || !enabled_and_visible(nodes, index)) return false;
  const element::FocusSpec* f = spec_of(n);
  return (f && f->focusable) || bound(n);
}

std::optional<std::string> commit_decision(Core& rt, std::span<const Node> fresh,
                                           const InputRecords* inputs) {
  const std::span<const Node> old = rt.nodes;
  const std::optional<std::string>& focused = rt.input_state.focus;
  auto& kept = input::own(rt).kept_inputs;
  const std::vector<uint32_t>* old_inputs = inputs ? &inputs->old : nullptr;
  const std::vector<uint32_t>* fresh_inputs = inputs ? &inputs->fresh : nullptr;

  // 1. Focused inputs that unmount leave their history on record.
  any_input(old, old_inputs, [&](uint32_t i) {
    const Node& n = old[i];
    if (!focused_input(n)) return false;
    const bool remains = std::any_of(fresh.begin(), fresh.end(), [&](const Node& m) {
      return m.key_path == n.key_path || same_model(n, m);
    });
    const edit::TextEdit& e = n.input->edit;
    const bool is_kept = std::any_of(kept.begin(), kept.end(), [&](const auto& entry) {
      return e.history && entry.second.matches_history(e.history.get());
    });
    if (remains || is_kept || !e.history || shares_recorded(rt, e)) return false;
    commit::keep_history(rt, e.history);
    return false;
  });

  // 2. A removed element gives focus back.
  if (std::optional<std::string> back = focus_return(rt, fresh)) return back;

  // 3. An input the application focused.
  bool on_input = false;
  if (focused) {
    if (const auto i = find_path(fresh, *focused))
      on_input = fresh[*i].disabled == 0 && focused_input(fresh[*i]);
    else if (const auto k = kept.find(*focused); k != kept.end())
      on_input = k->second.focused;
  }
  std::optional<uint32_t> claims;
  any_input(fresh, fresh_inputs, [&](uint32_t i) {
    const Node& m = fresh[i];
    if (!focused_input(m) || !enabled_and_visible(fresh, i) || m.key_path == focused) return false;
    const bool was = any_input(old, old_inputs, [&](uint32_t j) {
      const Node& o = old[j];
      return focused_input(o) && (o.key_path == m.key_path || same_model(o, m));
    });
    if (was || (on_input && shares_recorded(rt, m.input->edit))) return false;
    claims = i;
    return true;
  });
  if (claims) return fresh[*claims].key_path;

  // 4. A kept input that claims focus.
  auto matches = [&](const std::string& path, const edit::TextEdit& e) {
    if (path == focused) return false;
    const bool held = any_input(fresh, fresh_inputs, [&](uint32_t i) {
      const Node& m = fresh[i];
      return focused_input(m) &&
             (m.key_path == path || (e.history && m.input->edit.matches_history(e.history.get())));
    });
    return !held && (!on_input || !shares_recorded(rt, e));
  };
  if (std::optional<std::string> k = smallest_kept(rt, matches)) return k;

  // 5. The focus stays.
  if (focused) {
    if (const auto i = find_path(fresh, *focused)) {
      const element::FocusSpec* f = spec_of(fresh[*i]);
      if (enabled_and_visible(fresh, *i) && ((f && f->focusable) || focused_input(fresh[*i])))
        return focused;
    } else if (const auto k = kept.find(*focused); k != kept.end() && k->second.focused) {
      return focused;
    }
  }

  // 6. A focused input of the new table.
  std::optional<uint32_t> first;
  any_input(fresh, fresh_inputs, [&](uint32_t i) {
    if (!focused_input(fresh[i]) || !enabled_and_visible(fresh, i)) return false;
    first = i;
    return true;
  });
  if (first) return fresh[*first].key_path;

  // 7. Any kept input marked focused.
  return smallest_kept(rt, [](const std::string&, const edit::TextEdit&) { return true; });
}

void keep_unmounted_inputs(Core& rt, std::span<Node> fresh, const InputRecords* inputs) {
  auto& kept = input::own(rt).kept_inputs;
  const std::span<const Node> old = rt.nodes;
  const std::vector<uint32_t>* old_listed = inputs ? &inputs->old : nullptr;
  std::unordered_set<std::string_view> mounted;
  std::unordered_map<std::string_view, const Node*> old_inputs;
  any_input(old, old_listed, [&](uint32_t i) {
    if (old[i].input) old_inputs.emplace(old[i].key_path, &old[i]);
    return false;
  });
  any_input(fresh, inputs ? &inputs->fresh : nullptr, [&](uint32_t i) {
    Node& m = fresh[i];
    if (!m.input) return false;
    mounted.insert(m.key_path);
    // A row mounted again holds the focus its kept input held.
    if (const auto k = kept.find(m.key_path); k != kept.end()) {
      m.input->edit.focused = k->second.focused;
      return false;
    }
    // An input rebuilt from the state keeps the focus flag its state held: a bound one as its
    // model was told, an unbound one as the runtime's own.
    const auto o = old_inputs.find(m.key_path);
    if (o == old_inputs.end()) return false;
    const bool was = o->second->input->edit.focused;
    m.input->edit.focused = bound(m) ? m.input->edit.focused || was : was;
    return false;
  });
  std::erase_if(kept, [&](const auto& entry) { return mounted.contains(entry.first); });
  const auto& rows = rt.commit_state.unmounted_rows;
  if (rows.empty()) return;
  any_input(old, old_listed, [&](uint32_t i) {
    const Node& n = old[i];
    if (!n.input || mounted.contains(n.key_path)) return false;
    const bool in_row = std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
      return at_or_under(n.key_path, row);
    });
    if (in_row) kept.insert_or_assign(n.key_path, n.input->edit);
    return false;
  });
}

}  // namespace quon::runtime::input::focus
