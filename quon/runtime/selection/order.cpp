// The document order of selection ends, resolving the anchor and the focus with the rule that
// the text under the selection is unchanged, the programmatic setter, and whether the
// selection reaches rows that are not mounted.
#include <algorithm>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/selection/selectable.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::selection {

namespace vs = virtual_selection;

OrderKey end_order(const Core& rt, const ResolvedEnd& e) {
  const commit::VirtualLists& lists = rt.commit_state.virtual_lists;
  if (e.kind == ResolvedEnd::Kind::Held) {
    const vs::OffscreenText& p = held_piece(rt, e);
    const uint64_t d = node_by_key_path(rt, p.list_path).value_or(0);
    uint64_t row = p.row_index;
    if (const auto it = lists.find(p.list_path); it != lists.end())
      row = it->second.index_of(p.row_key).value_or(p.row_index);
    return {2 * d + 1, row, p.ordinal};
  }
  if (!lists.empty()) {
    uint32_t c = e.node;
    for (std::optional<uint32_t> a = rt.nodes[c].parent; a; c = *a, a = rt.nodes[*a].parent) {
      const auto it = lists.find(rt.nodes[*a].key_path);
      if (it == lists.end()) continue;
      const std::optional<std::string>& key = rt.nodes[c].key;
      const uint64_t row = key ? it->second.index_of(*key).value_or(0) : 0;
      return {2 * uint64_t(*a) + 1, row, e.node};
    }
  }
  return {2 * uint64_t(e.node), 0, 0};
}

ResolvedEnd resolve_anchor(const Core& rt) {
  const SelectionState& s = rt.selection_stage.state;
  if (!s.anchor_path) return {};
  const ResolvedEnd a = find_end(rt, *s.anchor_path, s.anchor_virtual);
  if (!a) return {};
  uint64_t k = std::max(s.anchor_offset, s.anchor_unit.second);
  if (!s.focus) {
    k = std::max(k, s.focus_offset);
  } else {
    const ResolvedEnd f = find_end(rt, s.focus->first, s.focus_virtual);
    if (f && end_order(rt, f) > end_order(rt, a)) k = s.anchor_text.size();
  }
  return selection::selectable::kept(s.anchor_text, end_text(rt, a), k) ? a : ResolvedEnd{};
}

ResolvedEnd resolve_focus(const Core& rt, const ResolvedEnd& a) {
  const SelectionState& s = rt.selection_stage.state;
  if (!s.focus) return a;
  const ResolvedEnd f = find_end(rt, s.focus->first, s.focus_virtual);
  if (!f) return {};
  const uint64_t k =
      end_order(rt, f) > end_order(rt, a) ? s.focus_offset : uint64_t(s.focus->second.size());
  const std::optional<std::string_view> fs = end_scope_path(rt, f), as = end_scope_path(rt, a);
  if (!fs || !as || *fs != *as) return {};
  return selection::selectable::kept(s.focus->second, end_text(rt, f), k) ? f : ResolvedEnd{};
}

void select_span(Core& rt, const ResolvedEnd& x, const ResolvedEnd& y) {
  SelectionState& s = selection::own(rt).state;
  s.anchor_path = std::string(end_key_path(rt, x));
  s.anchor_text = std::string(end_text(rt, x));
  s.anchor_offset = 0;
  const bool one = x.same(y);
  if (one) {
    s.focus.reset();
    s.focus_offset = s.anchor_text.size();
    s.anchor_unit = {0, s.focus_offset};
  } else {
    s.focus.emplace(std::string(end_key_path(rt, y)), std::string(end_text(rt, y)));
    s.focus_offset = s.focus->second.size();
    s.anchor_unit = {0, 0};
  }
  s.granularity = 0;
  s.dragging = false;
  s.anchor_virtual = virtual_end_of(rt, x, 0);
  s.focus_virtual = one ? std::nullopt : virtual_end_of(rt, y, s.focus_offset);
  after_selection_change(rt);
}

bool selection_beyond_mounted_rows(const Core& rt) {
  const ResolvedEnd a = resolve_anchor(rt);
  if (!a) return false;
  const ResolvedEnd f = resolve_focus(rt, a);
  if (!f) return false;
  if (a.kind == ResolvedEnd::Kind::Held || f.kind == ResolvedEnd::Kind::Held) return true;
  if (a.node == f.node) return false;
  const OrderKey e = end_order(rt, a.node < f.node ? a : f);
  const OrderKey l = end_order(rt, a.node < f.node ? f : a);
  for (const auto& [path, list] : rt.commit_state.virtual_lists) {
    const uint64_t c = list.keys.size();
    if (c == 0 || (list.window_start == 0 && list.window_end >= c)) continue;
    const std::optional<uint32_t> node = node_by_key_path(rt, path);
    if (!node) continue;
    const uint64_t d = *node, r = 2 * d + 1;
    const bool before =
        list.window_start > 0 && (e[0] < r || (e[0] == r && e[1] == 0)) && l[0] > 2 * d;
    const bool after = list.window_end < c && (e[0] < r || (e[0] == r && e[1] <= c - 1)) &&
                       (l[0] > r || (l[0] == r && l[1] >= c - 1));
    if (before || after) return true;
  }
  return false;
}

bool selection_is_backward(const Core& rt) {
  const SelectionState& s = rt.selection_stage.state;
  if (!s.anchor_path) return false;
  const ResolvedEnd a = resolve_anchor(rt);
  if (!a) return false;
  const ResolvedEnd f = resolve_focus(rt, a);
  if (!f) return false;
  if (a.same(f)) return s.focus_offset < s.anchor_offset;
  return end_order(rt, f) < end_order(rt, a);
}

}  // namespace quon::runtime::selection
