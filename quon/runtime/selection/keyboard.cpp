// What the keyboard asks of the selection: the focused link's activation, the text Command+C copies
// (joined from the selected elements, or what a copy handler above them gives) and select-all.
#include "quon/runtime/selection/keyboard.h"

#include <string>

#include "quon/element/handlers.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/selection/selection.h"
#include "quon/runtime/selection/text_selection.h"
#include "quon/runtime/selection/virtual_selection.h"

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

namespace {

using K = ResolvedEnd::Kind;

ResolvedEnd mounted(uint32_t node) {
  return {.kind = K::Mounted, .node = node};
}

bool descends(const Core& rt, uint32_t n, uint32_t root) {
  for (std::optional<uint32_t> a = rt.nodes[n].parent; a; a = rt.nodes[*a].parent)
    if (*a == root) return true;
  return false;
}

const el::handler_set::Copy* copy_handler(const Core& rt, uint32_t n) {
  const Node& node = rt.nodes[n];
  return node.handlers && node.handlers->copy ? &node.handlers->copy : nullptr;
}

// The nearest node from `from` up that has a copy handler and holds `other` (or is it).
std::optional<uint32_t> copy_root(const Core& rt, uint32_t from, uint32_t other) {
  for (std::optional<uint32_t> h = from; h; h = rt.nodes[*h].parent)
    if (copy_handler(rt, *h) && (*h == other || descends(rt, other, *h))) return h;
  return std::nullopt;
}

// The mounted node standing for an end: its element, or its held piece's list.
std::optional<uint32_t> end_node(const Core& rt, const ResolvedEnd& e) {
  if (e.kind == K::Mounted) return e.node;
  if (e.kind == K::Held) return node_by_key_path(rt, held_piece(rt, e).list_path);
  return std::nullopt;
}

// The selectable descendants of a scope, in node order.
std::vector<uint32_t> in_scope(const Core& rt, uint32_t scope) {
  std::vector<uint32_t> out;
  for (uint32_t n = scope + 1; n < rt.nodes.size() && descends(rt, n, scope); ++n)
    if (selectable_in_scope(rt, n, scope)) out.push_back(n);
  return out;
}

}  // namespace

std::optional<std::string> selected_text(const Core& rt) {
  if (selection_beyond_mounted_rows(rt)) {
    const ResolvedEnd a = resolve_anchor(rt);
    const ResolvedEnd f = a ? resolve_focus(rt, a) : ResolvedEnd{};
    if (!a || !f) return std::nullopt;
    const std::optional<uint32_t> an = end_node(rt, a), fn = end_node(rt, f);
    const std::optional<uint32_t> h = an && fn ? copy_root(rt, *an, *fn) : std::nullopt;
    const Shared built = virtual_selection_text(rt, h);
    if (!built) return std::nullopt;
    if (h) {
      std::optional<std::string> own = (*copy_handler(rt, *h))(*built);
      if (own) return own;
    }
    return built->text;
  }
  const std::vector<Range> ranges = selection_ranges(rt);
  if (ranges.empty()) return std::nullopt;
  std::string text = join_selected_text(rt, ranges);
  if (const std::optional<uint32_t> h = copy_root(rt, ranges.front().node, ranges.back().node)) {
    const std::optional<uint32_t> scope = scope_of(rt, ranges.front().node);
    TextSelection t;
    for (uint32_t n = *h + 1; n < rt.nodes.size() && descends(rt, n, *h); ++n) {
      if (!selectable_element(rt, n)) continue;
      if (scope ? scope_of(rt, n) != scope : n != ranges.front().node) continue;
      const auto r = range_in(ranges, n).value_or(std::pair<uint64_t, uint64_t>{0, 0});
      t.pieces.push_back(selected_piece(rt, n, r.first, r.second, h));
    }
    t.text = text;
    t.backward = selection_is_backward(rt);
    if (std::optional<std::string> own = (*copy_handler(rt, *h))(t)) return own;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

void sync_selection_focus(Core& rt) {
  sync_virtual_ends(rt);
}

bool select_all(Core& rt) {
  const SelectionState& s = rt.selection_stage.state;
  std::optional<uint32_t> target;
  if (const ResolvedEnd a = resolve_anchor(rt); a.kind == K::Held) {
    const selection::virtual_selection::OffscreenText& p = held_piece(rt, a);
    if (!p.scope_path) {
      const std::string path = p.full_path;
      select_span(rt, a, a);
      host::log_interaction(rt, "select all " + path);
      return true;
    }
    target = node_by_key_path(rt, *p.scope_path);
    if (!target) {
      const std::string scope = *p.scope_path;
      const auto& pieces = rt.selection_stage.held_selections.at(*a.list).held_pieces;
      std::optional<size_t> first, last;
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].scope_path != scope) continue;
        if (!first) first = i;
        last = i;
      }
      if (!first) return false;
      ResolvedEnd x = a, y = a;
      x.piece = *first;
      y.piece = *last;
      select_span(rt, x, y);
      host::log_interaction(rt, "select all " + scope);
      return true;
    }
  } else if (a.kind == K::Mounted) {
    target = scope_of(rt, a.node).value_or(a.node);
  } else {
    std::optional<uint32_t> remembered;
    if (s.remembered_scope) remembered = node_by_key_path(rt, *s.remembered_scope);
    if (remembered && ((rt.nodes[*remembered].selectable && !in_scope(rt, *remembered).empty()) ||
                       selectable_element(rt, *remembered))) {
      target = remembered;
    } else {
      std::optional<uint32_t> candidate;
      for (uint32_t n = 0; n < rt.nodes.size(); ++n) {
        if (!selectable_element(rt, n)) continue;
        const uint32_t own = scope_of(rt, n).value_or(n);
        if (!candidate) {
          candidate = own;
        } else if (own != *candidate) {
          return false;
        }
      }
      if (!candidate) return false;
      target = candidate;
    }
  }
  const uint32_t t = *target;
  // A flagged text is a scope only when something below it is selectable in it.
  const std::vector<uint32_t> below =
      rt.nodes[t].selectable ? in_scope(rt, t) : std::vector<uint32_t>{};
  if (rt.nodes[t].selectable && (!below.empty() || !selectable_element(rt, t))) {
    if (const auto range = select_all_range(rt, t)) {
      select_span(rt, range->first, range->second);
    } else if (below.empty()) {
      return false;
    } else {
      select_span(rt, mounted(below.front()), mounted(below.back()));
    }
  } else {
    select_span(rt, mounted(t), mounted(t));
  }
  host::log_interaction(rt, "select all " + rt.nodes[t].key_path);
  return true;
}

bool drop_unresolved(Core& rt) {
  if (!rt.selection_stage.state.anchor_path || selection_resolves(rt)) return false;
  virtual_selection::clear_held(selection::own(rt).state);
  sync_selection_focus(rt);
  return true;
}

void focus_moved(Core& rt, const std::optional<std::string>& key) {
  const SelectionState& sel = rt.selection_stage.state;
  if (!key || !sel.anchor_path || *key == *sel.anchor_path) return;
  virtual_selection::clear_held(selection::own(rt).state);
  sync_virtual_ends(rt);
}

}  // namespace quon::runtime::selection
