// The change events: what each element with a selection-change handler was last told,
// compared with the selection as it concerns the element now.
#include <algorithm>

#include "quon/element/handlers.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/listeners.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/selectable.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::selection {

namespace {

bool listens(const Node& n) {
  return n.handlers && bool(n.handlers->on_selection_change);
}

bool same_content(const TextSelection& a, const TextSelection& b) {
  if (a.text != b.text || a.backward != b.backward || a.pieces.size() != b.pieces.size())
    return false;
  for (size_t i = 0; i < a.pieces.size(); ++i) {
    const SelectedText &p = a.pieces[i], &q = b.pieces[i];
    if (p.key != q.key || p.start != q.start || p.end != q.end || p.len != q.len ||
        p.whole != q.whole || p.text != q.text)
      return false;
    if (p.path != q.path && !selection::selectable::same_keyed_path(p.path, q.path)) return false;
  }
  return true;
}

}  // namespace

std::vector<input::Action> reconcile_selection(Core& rt) {
  SelectionStage& st = selection::own(rt);
  std::vector<input::Action> out;
  const SelectionKey key = selection_key(rt);
  bool drag_ended = false;
  if (st.reconcile_key) {
    if (*st.reconcile_key == key) return out;
    drag_ended = st.reconcile_key->dragging && !key.dragging;
  }
  st.reconcile_key = key;
  std::vector<uint32_t> listeners;
  for (const uint32_t n : frame::selection_listeners(rt, listens))
    if (is_live(rt, n)) listeners.push_back(n);
  if (st.changes.empty() && listeners.empty()) return out;

  std::vector<uint32_t> selected;
  for (const Range& r : selection_ranges(rt))
    selected.push_back(r.node);
  if (const ResolvedEnd a = resolve_anchor(rt)) {
    if (const ResolvedEnd f = resolve_focus(rt, a)) {
      const SelectionState& s = st.state;
      const bool spans =
          !a.same(f) ||
          (a.kind == ResolvedEnd::Kind::Mounted &&
           std::min(s.anchor_offset, s.focus_offset) < std::max(s.anchor_offset, s.focus_offset) &&
           node_text(rt, a.node).size() >= std::max(s.anchor_offset, s.focus_offset));
      if (spans) {
        for (const ResolvedEnd* e : {&a, &f}) {
          if (e->kind != ResolvedEnd::Kind::Held) continue;
          const std::optional<uint32_t> list = node_by_key_path(rt, held_piece(rt, *e).list_path);
          if (list && std::find(selected.begin(), selected.end(), *list) == selected.end())
            selected.push_back(*list);
        }
      }
    }
  }
  // Whether the node is a selected node or one of their ancestors.
  auto holds = [&](uint32_t n) {
    for (uint32_t m : selected)
      for (std::optional<uint32_t> c = m; c; c = rt.nodes[*c].parent)
        if (*c == n) return true;
    return false;
  };
  if (st.changes.empty() && std::none_of(listeners.begin(), listeners.end(), holds)) return out;

  const Shared snapshot = selected.empty() ? nullptr : selection_snapshot(rt);
  const bool dragging = st.state.dragging;
  for (uint32_t n : listeners) {
    const std::string& path = rt.nodes[n].key_path;
    const Shared now = holds(n) ? snapshot : nullptr;
    Shared old;
    if (const auto it = st.changes.find(path); it != st.changes.end()) {
      old = std::move(it->second);
      st.changes.erase(it);
    } else {
      const auto match = std::find_if(st.changes.begin(), st.changes.end(), [&](const auto& e) {
        return selection::selectable::same_keyed_path(e.first, path);
      });
      if (match != st.changes.end()) {
        old = std::move(match->second);
        st.changes.erase(match);
      }
    }
    if (!old && !now) continue;
    const bool unchanged = old && now && (old == now || same_content(*old, *now));
    if (unchanged && !drag_ended) {
      st.changes.emplace(path, now);
      continue;
    }
    out.push_back(
        input::act::SelectionChanged{path, now, {uint8_t(old ? 1 : 0), uint8_t(dragging)}});
    if (now) st.changes.insert_or_assign(path, now);
  }
  return out;
}

}  // namespace quon::runtime::selection
