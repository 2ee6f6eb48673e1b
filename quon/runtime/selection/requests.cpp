// Select-all over a scope whose first or last text lies in unmounted rows of a virtual list,
// and the selection requests handlers make: a byte range or all of the element a key names,
// mounted or in an unmounted row, or no selection.
#include <algorithm>

#include <fmt/format.h>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/motion/flight.h"
#include "quon/runtime/selection/selectable.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::selection::virtual_selection {

bool row_named_by_key(const element::VirtualList& list, uint64_t row, std::string_view key) {
  const std::string& k = list.keys[row];
  if (key == k) return true;
  if (key.size() > k.size() && key.starts_with(k) && key[k.size()] == '/') return true;
  size_t at = 0;
  while (at <= key.size()) {
    const size_t cut = std::min(key.find('/', at), key.size());
    if (key.substr(at, cut - at) == k) return true;
    at = cut + 1;
  }
  return false;
}

std::vector<uint64_t> rows_named_by_key(const element::VirtualList& list, std::string_view key) {
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < list.keys.size(); ++i) {
    if (i >= list.window_start && i < list.window_end) continue;
    if (row_named_by_key(list, i, key)) out.push_back(i);
  }
  return out;
}

}  // namespace quon::runtime::selection::virtual_selection

namespace quon::runtime::selection {

namespace requests {
namespace {

namespace vs = virtual_selection;
using K = ResolvedEnd::Kind;
using Request = element::el::tx::SelectionRequest;

bool descends(const Core& rt, uint32_t n, uint32_t root) {
  for (std::optional<uint32_t> a = rt.nodes[n].parent; a; a = rt.nodes[*a].parent)
    if (*a == root) return true;
  return false;
}

bool in_subtree(const Core& rt, uint32_t n, uint32_t root) {
  return n == root || descends(rt, n, root);
}

// A selectable element whose nearest scope has the path (any scope when none is given).
bool scoped(const Core& rt, uint32_t n, const std::optional<std::string>& scope) {
  if (!selectable_element(rt, n)) return false;
  if (!scope) return true;
  const std::optional<uint32_t> s = scope_of(rt, n);
  return s && rt.nodes[*s].key_path == *scope;
}

bool in_row(std::string_view path, std::string_view row_path) {
  return path == row_path || (path.size() > row_path.size() && path.starts_with(row_path) &&
                              path[row_path.size()] == '/');
}

ResolvedEnd mounted(uint32_t n) {
  return {.kind = K::Mounted, .node = n};
}

// The end a piece of an unmounted row gives once its row is held with what was collected from
// it.
ResolvedEnd hold_and_find(Core& rt, const std::string& list_path, uint64_t row,
                          const std::string& path, std::vector<vs::OffscreenText>& pieces,
                          std::vector<vs::CopyHandler>& copies) {
  hold_collected(rt, list_path, row, &pieces, &copies);
  return find_end(rt, path, std::nullopt);
}

// `from` and `to` within the text: moved back to character starts, the end not before the
// start, both at most the text's length.
std::pair<uint64_t, uint64_t> clamp(std::string_view text, uint64_t from, uint64_t to) {
  const uint64_t len = text.size();
  const uint64_t a = from < len ? selection::selectable::floor_boundary(text, from) : len;
  const uint64_t e = std::max(to, a);
  const uint64_t b = e < len ? selection::selectable::floor_boundary(text, e) : len;
  return {a, std::max(a, b)};
}

// Writes a selection of [from, to) inside one element's text.
void select_inside(Core& rt, const std::string& path, std::string_view text, uint64_t from,
                   uint64_t to, std::optional<vs::VirtualEnd> anchor_virtual) {
  SelectionState& s = selection::own(rt).state;
  s.anchor_path = path;
  s.anchor_text = std::string(text);
  s.anchor_offset = from;
  s.focus_offset = to;
  s.anchor_unit = {from, to};
  s.granularity = 0;
  s.focus.reset();
  s.anchor_virtual = std::move(anchor_virtual);
  s.focus_virtual.reset();
  s.dragging = false;
  after_selection_change(rt);
}

bool usable(const Core& rt, uint32_t n) {
  return !rt.in_exiting_subtree(n) && is_live(rt, n);
}

}  // namespace
}  // namespace requests

std::optional<std::pair<ResolvedEnd, ResolvedEnd>> select_all_range(Core& rt, uint32_t root) {
  namespace rq = requests;
  namespace vs = virtual_selection;
  if (root >= rt.nodes.size()) return std::nullopt;
  const commit::VirtualLists& lists = rt.commit_state.virtual_lists;
  std::optional<std::string> list_path;
  for (uint32_t n = root; n < rt.nodes.size() && rq::in_subtree(rt, n, root); ++n) {
    const auto it = lists.find(rt.nodes[n].key_path);
    if (it != lists.end() && !it->second.keys.empty()) {
      list_path = it->first;
      break;
    }
  }
  if (!list_path) return std::nullopt;
  const std::optional<uint32_t> list_node = node_by_key_path(rt, *list_path);
  if (!list_node) return std::nullopt;
  std::optional<std::string> scope;
  if (rt.nodes[root].selectable) {
    scope = rt.nodes[root].key_path;
  } else if (const std::optional<uint32_t> s = scope_of(rt, root)) {
    scope = rt.nodes[*s].key_path;
  }
  uint32_t list_end = *list_node + 1;
  while (list_end < rt.nodes.size() && rq::descends(rt, list_end, *list_node))
    ++list_end;
  const uint64_t count = lists.at(*list_path).keys.size();

  // A row's first or last piece with the scope, found on the mounted row or on the row collected
  // and held; none when the row gives nothing, an unresolved end when its piece does not resolve.
  auto row_end = [&](uint64_t i, bool last,
                     const std::optional<std::string>& within) -> std::optional<ResolvedEnd> {
    const VirtualList& list = rt.commit_state.virtual_lists.at(*list_path);
    const std::string row_path = fmt::format("{}/{}", *list_path, list.keys[i]);
    if (i >= list.window_start && i < list.window_end) {
      std::optional<uint32_t> found;
      for (uint32_t n = *list_node + 1; n < list_end; ++n) {
        if (!rq::in_row(rt.nodes[n].key_path, row_path) || !rq::scoped(rt, n, within)) continue;
        found = n;
        if (!last) break;
      }
      if (!found) return std::nullopt;
      return rq::mounted(*found);
    }
    std::vector<vs::OffscreenText> pieces;
    std::vector<vs::CopyHandler> copies;
    collect_row(rt, *list_path, i, pieces, copies);
    const vs::OffscreenText* pick = nullptr;
    for (const vs::OffscreenText& p : pieces) {
      if (within ? p.scope_path != *within : false) continue;
      pick = &p;
      if (!last) break;
    }
    if (!pick) return std::nullopt;
    const std::string path = pick->full_path;
    return rq::hold_and_find(rt, *list_path, i, path, pieces, copies);
  };

  ResolvedEnd first;
  for (uint32_t n = root; n < *list_node && n < rt.nodes.size(); ++n)
    if (rq::in_subtree(rt, n, root) && rq::scoped(rt, n, scope)) {
      first = rq::mounted(n);
      break;
    }
  for (uint64_t i = 0; !first && i < count; ++i) {
    const std::optional<ResolvedEnd> e = row_end(i, false, scope);
    if (!e) continue;
    if (!*e) return std::nullopt;
    first = *e;
  }
  if (!first) return std::nullopt;
  const std::string first_path(end_key_path(rt, first));

  std::optional<std::string> last_scope = scope;
  if (!last_scope) {
    if (const std::optional<std::string_view> s = end_scope_path(rt, first))
      last_scope = std::string(*s);
  }
  std::string last_path = first_path;
  if (last_scope) {
    bool found = false;
    for (uint32_t n = list_end; n < rt.nodes.size() && rq::in_subtree(rt, n, root); ++n)
      if (rq::scoped(rt, n, last_scope)) {
        last_path = rt.nodes[n].key_path;
        found = true;
      }
    for (uint64_t i = count; !found && i-- > 0;) {
      const std::optional<ResolvedEnd> e = row_end(i, true, last_scope);
      if (!e) continue;
      if (*e) last_path = std::string(end_key_path(rt, *e));
      found = true;
    }
  }
  const ResolvedEnd x = find_end(rt, first_path, std::nullopt);
  const ResolvedEnd y = find_end(rt, last_path, std::nullopt);
  if (!x || !y) return std::nullopt;
  return std::pair{x, y};
}

std::vector<std::string> live_list_paths(const Core& rt) {
  std::vector<std::string> out;
  for (const auto& [path, list] : rt.commit_state.virtual_lists)
    if (virtual_list_selectable(rt, path)) out.push_back(path);
  return out;
}

void select_in_virtual_rows(Core& rt, const element::el::tx::SelectionRequest& request) {
  namespace rq = requests;
  namespace vs = virtual_selection;
  using Kind = element::el::tx::SelectionRequest::Kind;
  if (request.kind == Kind::ClearSelection) return;
  const std::string& key = request.key;
  for (const std::string& path : live_list_paths(rt)) {
    const auto it = rt.commit_state.virtual_lists.find(path);
    if (it == rt.commit_state.virtual_lists.end()) continue;
    std::vector<uint64_t> rows = vs::rows_named_by_key(it->second, key);
    if (rows.empty()) {
      const VirtualList& list = it->second;
      for (uint64_t i = 0; i < list.keys.size() && rows.size() < vs::kRowCap; ++i)
        if (i < list.window_start || i >= list.window_end) rows.push_back(i);
    }
    for (const uint64_t i : rows) {
      std::vector<vs::OffscreenText> pieces;
      std::vector<vs::CopyHandler> copies;
      collect_row(rt, path, i, pieces, copies);
      if (request.kind == Kind::SelectAll) {
        const std::string& row_key = rt.commit_state.virtual_lists.at(path).keys[i];
        const std::string row_path = fmt::format("{}/{}", path, row_key);
        std::vector<const vs::OffscreenText*> candidates;
        if (row_path == key || motion::flight::selects(key, row_path, row_key)) {
          for (const vs::OffscreenText& p : pieces)
            candidates.push_back(&p);
        } else {
          candidates = vs::pieces_matching_key(pieces, key);
        }
        if (candidates.empty()) continue;
        const vs::OffscreenText* first = candidates.front();
        const vs::OffscreenText* last = first;
        if (first->scope_path)
          for (const vs::OffscreenText* p : candidates)
            if (p->scope_path == first->scope_path) last = p;
        const std::string first_path = first->full_path, last_path = last->full_path;
        hold_collected(rt, path, i, &pieces, &copies);
        const ResolvedEnd x = find_end(rt, first_path, std::nullopt);
        const ResolvedEnd y = find_end(rt, last_path, std::nullopt);
        if (x && y) select_span(rt, x, y);
        return;
      }
      const auto p = std::find_if(pieces.begin(), pieces.end(), [&](const vs::OffscreenText& q) {
        return q.full_path == key || motion::flight::selects(key, q.full_path, q.key);
      });
      if (p == pieces.end()) continue;
      const std::string text = p->text.content, full = p->full_path;
      const auto [from, to] = rq::clamp(text, request.start, request.end);
      const ResolvedEnd e = rq::hold_and_find(rt, path, i, full, pieces, copies);
      if (e) rq::select_inside(rt, full, text, from, to, virtual_end_of(rt, e, from));
      return;
    }
  }
}

void apply_selection_request(Core& rt, const element::el::tx::SelectionRequest& request) {
  namespace rq = requests;
  using Kind = element::el::tx::SelectionRequest::Kind;
  switch (request.kind) {
    case Kind::ClearSelection:
      selection::virtual_selection::clear_held(selection::own(rt).state);
      sync_virtual_ends(rt);
      break;
    case Kind::SelectAll: {
      std::optional<uint32_t> m;
      for (uint32_t n = 0; n < rt.nodes.size() && !m; ++n)
        if (rt.nodes[n].named(request.key) && rq::usable(rt, n)) m = n;
      if (!m) {
        select_in_virtual_rows(rt, request);
        break;
      }
      if (const auto range = select_all_range(rt, *m)) {
        select_span(rt, range->first, range->second);
        break;
      }
      uint32_t end = *m + 1;
      while (end < rt.nodes.size() && rq::descends(rt, end, *m))
        ++end;
      if (rt.nodes[*m].selectable) {
        std::vector<uint32_t> in;
        for (uint32_t n = *m + 1; n < end; ++n)
          if (selectable_in_scope(rt, n, *m)) in.push_back(n);
        if (!in.empty()) {
          select_span(rt, rq::mounted(in.front()), rq::mounted(in.back()));
          break;
        }
      }
      std::optional<uint32_t> j;
      for (uint32_t n = *m; n < end && !j; ++n)
        if (selectable_element(rt, n)) j = n;
      if (!j) break;
      uint32_t k = *j;
      if (const std::optional<uint32_t> scope = scope_of(rt, *j)) {
        for (uint32_t n = *j; n < end; ++n)
          if (selectable_element(rt, n) && scope_of(rt, n) == scope) k = n;
      }
      select_span(rt, rq::mounted(*j), rq::mounted(k));
      break;
    }
    case Kind::SelectRange: {
      std::optional<uint32_t> m;
      for (uint32_t n = 0; n < rt.nodes.size() && !m; ++n)
        if (rt.nodes[n].named(request.key) && rq::usable(rt, n)) m = n;
      const Node* node = m ? &rt.nodes[*m] : nullptr;
      if (!node || node->input || !node->text || node->text->concealed ||
          !selectable_element(rt, *m)) {
        select_in_virtual_rows(rt, request);
        break;
      }
      const std::string text = node->text->content;
      const auto [from, to] = rq::clamp(text, request.start, request.end);
      rq::select_inside(rt, node->key_path, text, from, to, std::nullopt);
      break;
    }
  }
  if (request.reconcile_now) (void)reconcile_selection(rt);
}

bool take_selection_request(Core& rt, Tx& fx) {
  if (!fx.selection_request) return false;
  const element::el::tx::SelectionRequest request = std::move(*fx.selection_request);
  fx.selection_request.reset();
  apply_selection_request(rt, request);
  fx.selection = selection_snapshot(rt);
  return true;
}

}  // namespace quon::runtime::selection
