// The selected text of a selection that reaches rows of a virtual list that are not mounted:
// live elements and the pieces of held rows, with further unmounted rows collected on the spot,
// joined in document order under a byte cap.
#include <algorithm>

#include <fmt/format.h>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/selection/selectable.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::selection::virtual_selection {

bool push_capped(std::string& text, std::string_view piece, std::optional<char32_t> separator,
                 uint64_t cap) {
  if (separator) {
    char bytes[4];
    size_t n = 0;
    const char32_t c = *separator;
    if (c < 0x80) {
      bytes[n++] = char(c);
    } else if (c < 0x800) {
      bytes[n++] = char(0xC0 | (c >> 6));
      bytes[n++] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes[n++] = char(0xE0 | (c >> 12));
      bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
      bytes[n++] = char(0x80 | (c & 0x3F));
    } else {
      bytes[n++] = char(0xF0 | (c >> 18));
      bytes[n++] = char(0x80 | ((c >> 12) & 0x3F));
      bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
      bytes[n++] = char(0x80 | (c & 0x3F));
    }
    if (text.size() + n > cap) return true;
    text.append(bytes, n);
  }
  if (text.size() + piece.size() <= cap) {
    text.append(piece);
    return false;
  }
  size_t room = cap > text.size() ? size_t(cap - text.size()) : 0;
  while (room > 0 && (uint8_t(piece[room]) & 0xC0) == 0x80)
    --room;
  text.append(piece.substr(0, room));
  return true;
}

selection::SelectedText offscreen_piece(const OffscreenText& piece, uint64_t start, uint64_t end,
                                        std::optional<std::string_view> root) {
  selection::SelectedText p;
  p.path = piece.full_path;
  if (root) {
    if (p.path == *root) {
      p.path.clear();
    } else if (p.path.size() > root->size() && p.path.starts_with(*root) &&
               p.path[root->size()] == '/') {
      p.path.erase(0, root->size() + 1);
    }
  }
  p.text = piece.text.copy_slice(uint32_t(start), uint32_t(end)).value_or("");
  p.key = piece.key;
  p.start = start;
  p.end = end;
  p.len = piece.text.content.size();
  const auto [lo, hi] =
      runtime::selection::selectable::trim_uncopied(piece.text.excluded, 0, p.len);
  p.whole = start < end && p.len != 0 && start <= lo && end >= hi;
  return p;
}

}  // namespace quon::runtime::selection::virtual_selection

namespace quon::runtime::selection {

namespace virtual_text {
namespace {

namespace vs = virtual_selection;
using K = ResolvedEnd::Kind;

bool descends(const Core& rt, uint32_t n, uint32_t root) {
  for (std::optional<uint32_t> a = rt.nodes[n].parent; a; a = rt.nodes[*a].parent)
    if (*a == root) return true;
  return false;
}

// One call's gathering: the pieces, their joined text and the element the last live piece
// came from.
struct Gather {
  Gather(const Core& runtime, std::optional<uint32_t> root_node) : rt(runtime), root(root_node) {}
  const Core& rt;
  std::optional<uint32_t> root;
  std::optional<std::string_view> root_path;
  OrderKey lo{}, hi{};
  ResolvedEnd start, end;
  uint64_t start_at = 0, end_at = 0;
  std::vector<SelectedText> pieces;
  std::string text;
  std::optional<uint32_t> previous_live;
  uint64_t collected = 0;
  bool full = false;

  bool within(const OrderKey& o) const { return !(o < lo) && !(hi < o); }

  // The live rule: a mounted element between the ends.
  void live(uint32_t e) {
    if (full || !within(end_order(rt, {.kind = K::Mounted, .node = e}))) return;
    const uint64_t len = node_text(rt, e).size();
    const bool is_start = start.kind == K::Mounted && start.node == e;
    const bool is_end = end.kind == K::Mounted && end.node == e;
    const uint64_t from = is_start ? std::min(len, start_at) : 0;
    const uint64_t to = is_end ? std::min(len, end_at) : len;
    if (from >= to) return;
    SelectedText piece = selected_piece(rt, e, from, to, root);
    std::optional<char32_t> sep;
    if (!pieces.empty()) {
      if (previous_live && continues_line(rt, *previous_live, e)) {
        sep = U'\t';
      } else if (!text.ends_with('\n')) {
        sep = U'\n';
      }
    }
    full = vs::push_capped(text, piece.text, sep, vs::kTextCap);
    pieces.push_back(std::move(piece));
    previous_live = e;
  }

  // The held rule: a piece of an unmounted row, with a tab before it when it continues the
  // line of the piece before it in its row.
  void held(const vs::OffscreenText& p, uint64_t from, uint64_t to, bool tab) {
    if (full) return;
    SelectedText piece = vs::offscreen_piece(p, from, to, root_path);
    std::optional<char32_t> sep;
    if (!pieces.empty()) {
      if (tab) {
        sep = U'\t';
      } else if (!text.ends_with('\n')) {
        sep = U'\n';
      }
    }
    full = vs::push_capped(text, piece.text, sep, vs::kTextCap);
    pieces.push_back(std::move(piece));
  }

  // Whether a held end is this piece of the list.
  bool is_piece(const ResolvedEnd& e, const vs::OffscreenText& p) const {
    if (e.kind != K::Held) return false;
    const vs::OffscreenText& q = held_piece(rt, e);
    return &q == &p ||
           (q.list_path == p.list_path && q.row_key == p.row_key && q.path_in_row == p.path_in_row);
  }

  // The range of a piece between the ends; empty when none of it lies between them.
  std::pair<uint64_t, uint64_t> piece_range(const vs::OffscreenText& p) const {
    const uint64_t len = p.text.content.size();
    const uint64_t from = is_piece(start, p) ? std::min(len, start_at) : 0;
    const uint64_t to = is_piece(end, p) && len >= end_at ? end_at : len;
    return {from, to};
  }

  Shared result() const {
    if (text.empty()) return nullptr;
    auto t = std::make_shared<TextSelection>();
    t->pieces = pieces;
    t->text = text;
    t->backward = selection_is_backward(rt);
    return t;
  }
};

// The rows of the list between the ends, then what follows the list in the scope.
void walk_list(Gather& g, uint32_t scope, std::string_view scope_path, const std::string& list_path,
               uint32_t list_node) {
  const Core& rt = g.rt;
  const VirtualList& list = rt.commit_state.virtual_lists.at(list_path);
  const vs::HeldSelection* held = nullptr;
  if (const auto it = rt.selection_stage.held_selections.find(list_path);
      it != rt.selection_stage.held_selections.end())
    held = &it->second;
  const uint64_t rank = 2 * uint64_t(list_node) + 1;

  for (uint32_t n = scope + 1; n < list_node && n < rt.nodes.size() && !g.full; ++n)
    if (descends(rt, n, scope) && selectable_in_scope(rt, n, scope)) g.live(n);

  const uint64_t count = list.keys.size();
  const std::optional<vs::VirtualEnd> sv = virtual_end_of(rt, g.start, 0);
  const std::optional<vs::VirtualEnd> ev = virtual_end_of(rt, g.end, 0);
  const uint64_t first = sv && sv->list_path == list_path ? sv->row_index : 0;
  uint64_t last = count == 0 ? 0 : count - 1;
  if (ev && ev->list_path == list_path) last = std::min(last, ev->row_index);
  // The row elements of the list, by key path, found once.
  std::vector<uint32_t> row_nodes;
  uint32_t after = list_node + 1;
  while (after < rt.nodes.size() && descends(rt, after, list_node)) {
    if (rt.nodes[after].parent == list_node) row_nodes.push_back(after);
    ++after;
  }
  auto row_node = [&](const std::string& path) -> std::optional<uint32_t> {
    for (uint32_t r : row_nodes)
      if (rt.nodes[r].key_path == path) return r;
    return std::nullopt;
  };
  std::vector<vs::OffscreenText> temp;
  std::vector<vs::CopyHandler> copies;
  for (uint64_t i = first; count > 0 && i <= last && !g.full; ++i) {
    const std::string& key = list.keys[i];
    if (i >= list.window_start && i < list.window_end) {
      if (const std::optional<uint32_t> r = row_node(fmt::format("{}/{}", list_path, key))) {
        for (uint32_t n = *r; n < after && (n == *r || descends(rt, n, *r)) && !g.full; ++n)
          if (selectable_in_scope(rt, n, scope)) g.live(n);
      }
      continue;
    }
    g.previous_live.reset();
    std::vector<const vs::OffscreenText*> row;
    if (held && vs::has_row_pieces(held->held_pieces, key)) {
      row = vs::pieces_of_row(held->held_pieces, key);
    } else {
      if (g.collected >= vs::kRowCap || g.text.size() >= vs::kTextCap) {
        g.full = true;
        break;
      }
      temp.clear();
      copies.clear();
      collect_row(rt, list_path, i, temp, copies);
      ++g.collected;
      for (const vs::OffscreenText& p : temp)
        row.push_back(&p);
    }
    bool first_of_row = true;
    for (const vs::OffscreenText* p : row) {
      if (g.full) break;
      if (!p->scope_path || *p->scope_path != scope_path) continue;
      if (!g.within({rank, i, p->ordinal})) continue;
      const auto [from, to] = g.piece_range(*p);
      if (from >= to) continue;
      g.held(*p, from, to, p->tab_before && !first_of_row);
      first_of_row = false;
    }
  }
  if (g.full) return;
  g.previous_live.reset();
  for (uint32_t n = after; n < rt.nodes.size() && descends(rt, n, scope) && !g.full; ++n)
    if (selectable_in_scope(rt, n, scope)) g.live(n);
}

}  // namespace
}  // namespace virtual_text

Shared virtual_selection_text(const Core& rt, std::optional<uint32_t> root) {
  namespace vt = virtual_text;
  namespace vs = virtual_selection;
  using K = ResolvedEnd::Kind;
  const SelectionState& s = rt.selection_stage.state;
  const ResolvedEnd a = resolve_anchor(rt);
  if (!a) return nullptr;
  const ResolvedEnd f = resolve_focus(rt, a);
  if (!f) return nullptr;
  vt::Gather g(rt, root);
  if (root) g.root_path = rt.nodes[*root].key_path;
  const uint64_t lo = std::min(s.anchor_offset, s.focus_offset);
  const uint64_t hi = std::max(s.anchor_offset, s.focus_offset);
  if (a.same(f)) {
    if (lo >= hi || end_text(rt, a).size() < hi) return nullptr;
    g.pieces.push_back(a.kind == K::Mounted
                           ? selected_piece(rt, a.node, lo, hi, root)
                           : vs::offscreen_piece(held_piece(rt, a), lo, hi, g.root_path));
    g.text = g.pieces.back().text;
    return g.result();
  }
  const bool anchor_first = end_order(rt, a) < end_order(rt, f);
  g.start = anchor_first ? a : f;
  g.end = anchor_first ? f : a;
  g.start_at = anchor_first ? s.anchor_offset : s.focus_offset;
  g.end_at = anchor_first ? s.focus_offset : s.anchor_offset;
  g.lo = end_order(rt, g.start);
  g.hi = end_order(rt, g.end);
  const std::optional<std::string_view> scope_path = end_scope_path(rt, a);
  if (!scope_path) return nullptr;

  if (g.start.kind == K::Held && g.end.kind == K::Held && g.start.slot == g.end.slot &&
      held_piece(rt, g.start).row_key == held_piece(rt, g.end).row_key) {
    const std::string& row_key = held_piece(rt, g.start).row_key;
    const uint64_t rank = g.lo[0];
    for (const vs::OffscreenText& p :
         rt.selection_stage.held_selections.at(*g.start.list).held_pieces) {
      if (g.full) break;
      if (p.row_key != row_key || !p.scope_path || *p.scope_path != *scope_path) continue;
      if (!g.within({rank, g.lo[1], p.ordinal})) continue;
      const auto [from, to] = g.piece_range(p);
      if (from < to) g.held(p, from, to, p.tab_before);
    }
    return g.result();
  }

  std::optional<std::string> list_path;
  if (const std::optional<vs::VirtualEnd> v = virtual_end_of(rt, g.start, 0)) {
    list_path = v->list_path;
  } else if (const std::optional<vs::VirtualEnd> w = virtual_end_of(rt, g.end, 0)) {
    list_path = w->list_path;
  }
  const std::optional<uint32_t> scope = node_by_key_path(rt, *scope_path);
  if (!scope) return nullptr;
  if (!list_path) {
    for (uint32_t n = *scope + 1; n < rt.nodes.size() && vt::descends(rt, n, *scope); ++n)
      if (rt.commit_state.virtual_lists.contains(rt.nodes[n].key_path)) {
        list_path = rt.nodes[n].key_path;
        break;
      }
  }
  if (!list_path || !rt.commit_state.virtual_lists.contains(*list_path)) return nullptr;
  const std::optional<uint32_t> list_node = node_by_key_path(rt, *list_path);
  if (!list_node) return nullptr;
  vt::walk_list(g, *scope, *scope_path, *list_path, *list_node);
  return g.result();
}

}  // namespace quon::runtime::selection
