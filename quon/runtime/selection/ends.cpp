// Finding a stored selection end again, in the node table or among the held pieces of the
// virtual lists; the stored form of a resolved end; the ends' text, path and scope; and the
// rows the lists hold for the selection.
#include <algorithm>

#include <fmt/format.h>

#include "quon/element/handlers.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/key_diagnostics.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::selection {

namespace vs = virtual_selection;

namespace {

const commit::VirtualLists& registry(const Core& rt) {
  return rt.commit_state.virtual_lists;
}

const vs::HeldSelection* held_of(const Core& rt, const std::string& list) {
  const auto it = rt.selection_stage.held_selections.find(list);
  return it == rt.selection_stage.held_selections.end() ? nullptr : &it->second;
}

bool mounted(const VirtualList& list, uint64_t row) {
  return row >= list.window_start && row < list.window_end;
}

std::optional<uint64_t> index_in(const VirtualList& list, std::string_view key) {
  return list.index_of(std::string(key));
}

bool accepted(const Core& rt, std::optional<uint32_t> n) {
  return n && selectable_element(rt, *n);
}

}  // namespace

bool is_live(const Core& rt, uint32_t n) {
  return n < rt.nodes.size() && !rt.in_exiting_subtree(n) && !rt.nodes[n].disabled &&
         paint::in_modal_scope(rt, n);
}

// A text, not an input, not concealed, flagged selectable itself: a scope above it bounds the
// selection, it does not make the text selectable.
bool selectable_element(const Core& rt, uint32_t n) {
  if (n >= rt.nodes.size()) return false;
  const Node& node = rt.nodes[n];
  if (node.input || !node.selectable || !node.text || node.text->concealed) return false;
  return is_live(rt, n);
}

std::optional<uint32_t> scope_of(const Core& rt, uint32_t n) {
  for (std::optional<uint32_t> a = rt.nodes[n].parent; a; a = rt.nodes[*a].parent)
    if (rt.nodes[*a].selectable) return a;
  return std::nullopt;
}

bool selectable_in_scope(const Core& rt, uint32_t n, uint32_t scope) {
  return selectable_element(rt, n) && scope_of(rt, n) == scope;
}

std::optional<uint32_t> node_by_key_path(const Core& rt, std::string_view path) {
  // The path's id names the node the last commit gave that path; a leaving node may share it,
  // so anything the lookup cannot vouch for is found by the scan.
  const auto id = rt.path_ids.path_ids.find(path);
  if (id != rt.path_ids.path_ids.end()) {
    const auto at = rt.commit_state.id_index.find(id->second);
    if (at != rt.commit_state.id_index.end() && at->second < rt.commit_state.live_nodes &&
        at->second < rt.nodes.size() && rt.nodes[at->second].id == id->second &&
        rt.nodes[at->second].key_path == path) {
      bool earlier = false;
      for (uint32_t i = 0; i < at->second && !earlier; ++i)
        earlier = rt.nodes[i].key_path.size() == path.size() && rt.nodes[i].key_path == path;
      if (!earlier && is_live(rt, at->second)) return at->second;
    }
  }
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].key_path == path && is_live(rt, i)) return i;
  return std::nullopt;
}

std::string_view node_text(const Core& rt, uint32_t n) {
  const Node& node = rt.nodes[n];
  return node.text ? std::string_view(node.text->content) : std::string_view();
}

bool virtual_list_selectable(const Core& rt, std::string_view list_path) {
  if (!node_by_key_path(rt, list_path)) return false;
  const auto it = registry(rt).find(std::string(list_path));
  return it == registry(rt).end() || !it->second.no_select;
}

ResolvedEnd find_end(const Core& rt, std::string_view path,
                     const std::optional<vs::VirtualEnd>& hint) {
  const commit::VirtualLists& lists = registry(rt);
  if (hint && !lists.empty()) {
    size_t slot = 0;
    for (const auto& [list_path, list] : lists) {
      if (list_path != hint->list_path || !virtual_list_selectable(rt, list_path)) {
        ++slot;
        continue;
      }
      const std::optional<uint64_t> r = list.index_of(hint->row_key);
      if (!r) break;
      if (mounted(list, *r)) {
        const std::optional<uint32_t> n = node_by_key_path(rt, hint->full_path());
        if (accepted(rt, n)) return {.kind = ResolvedEnd::Kind::Mounted, .node = *n};
        return {};
      }
      if (const vs::HeldSelection* held = held_of(rt, list_path)) {
        for (size_t i = 0; i < held->held_pieces.size(); ++i) {
          const vs::OffscreenText& p = held->held_pieces[i];
          if (p.row_key == hint->row_key && p.path_in_row == hint->path_in_row)
            return {.kind = ResolvedEnd::Kind::Held, .slot = slot, .piece = i, .list = &list_path};
        }
      }
      break;
    }
  }
  if (const std::optional<uint32_t> n = node_by_key_path(rt, path); accepted(rt, n))
    return {.kind = ResolvedEnd::Kind::Mounted, .node = *n};
  size_t slot = 0;
  for (const auto& [list_path, list] : lists) {
    const vs::HeldSelection* held = held_of(rt, list_path);
    if (held && !held->held_pieces.empty() && virtual_list_selectable(rt, list_path)) {
      for (size_t i = 0; i < held->held_pieces.size(); ++i) {
        const vs::OffscreenText& p = held->held_pieces[i];
        if (p.full_path != path) continue;
        const std::optional<uint64_t> r = list.index_of(p.row_key);
        if (r && !mounted(list, *r))
          return {.kind = ResolvedEnd::Kind::Held, .slot = slot, .piece = i, .list = &list_path};
      }
    }
    ++slot;
  }
  return {};
}

const vs::OffscreenText& held_piece(const Core& rt, const ResolvedEnd& e) {
  return rt.selection_stage.held_selections.at(*e.list).held_pieces[e.piece];
}

std::optional<vs::VirtualEnd> virtual_end_of(const Core& rt, const ResolvedEnd& e,
                                             uint64_t offset) {
  const commit::VirtualLists& lists = registry(rt);
  if (e.kind == ResolvedEnd::Kind::Held) {
    const vs::OffscreenText& p = held_piece(rt, e);
    uint64_t row = p.row_index;
    if (const auto it = lists.find(p.list_path); it != lists.end())
      row = index_in(it->second, p.row_key).value_or(p.row_index);
    return vs::VirtualEnd{p.list_path, p.row_key, p.path_in_row, row, offset};
  }
  if (lists.empty()) return std::nullopt;
  uint32_t c = e.node;
  while (true) {
    const std::optional<uint32_t> a = rt.nodes[c].parent;
    if (!a) return std::nullopt;
    const auto it = lists.find(rt.nodes[*a].key_path);
    if (it == lists.end()) {
      c = *a;
      continue;
    }
    const Node& row = rt.nodes[c];
    if (!row.key) return std::nullopt;
    const std::optional<uint64_t> index = it->second.index_of(*row.key);
    if (!index) return std::nullopt;
    std::string inner;
    if (c != e.node) {
      const std::string& np = rt.nodes[e.node].key_path;
      if (np.size() <= row.key_path.size() || !np.starts_with(row.key_path) ||
          np[row.key_path.size()] != '/')
        return std::nullopt;
      inner = np.substr(row.key_path.size() + 1);
    }
    return vs::VirtualEnd{rt.nodes[*a].key_path, *row.key, std::move(inner), *index, offset};
  }
}

std::string_view end_text(const Core& rt, const ResolvedEnd& e) {
  if (e.kind == ResolvedEnd::Kind::Held) return held_piece(rt, e).text.content;
  return node_text(rt, e.node);
}

std::string_view end_key_path(const Core& rt, const ResolvedEnd& e) {
  if (e.kind == ResolvedEnd::Kind::Held) return held_piece(rt, e).full_path;
  return rt.nodes[e.node].key_path;
}

std::optional<std::string_view> end_scope_path(const Core& rt, const ResolvedEnd& e) {
  if (e.kind == ResolvedEnd::Kind::Held) {
    const vs::OffscreenText& p = held_piece(rt, e);
    if (!p.scope_path) return std::nullopt;
    return std::string_view(*p.scope_path);
  }
  const std::optional<uint32_t> s = scope_of(rt, e.node);
  if (!s) return std::nullopt;
  return std::string_view(rt.nodes[*s].key_path);
}

void sync_virtual_ends(Core& rt) {
  SelectionStage& stage = selection::own(rt);
  SelectionState& s = stage.state;
  auto& held = stage.held_selections;
  if (!s.anchor_path) {
    held.clear();
    return;
  }
  if (const ResolvedEnd a = resolve_anchor(rt)) {
    s.anchor_virtual = virtual_end_of(rt, a, s.anchor_offset);
    const ResolvedEnd f = s.focus ? resolve_focus(rt, a) : ResolvedEnd{};
    s.focus_virtual = f ? virtual_end_of(rt, f, s.focus_offset) : std::nullopt;
  }
  std::erase_if(held, [&](const auto& entry) { return !registry(rt).contains(entry.first); });
  for (const auto& [list, unused] : registry(rt)) {
    std::vector<std::string> keys;
    if (s.anchor_virtual && s.anchor_virtual->list_path == list)
      keys.push_back(s.anchor_virtual->row_key);
    if (s.focus_virtual && s.focus_virtual->list_path == list &&
        std::find(keys.begin(), keys.end(), s.focus_virtual->row_key) == keys.end())
      keys.push_back(s.focus_virtual->row_key);
    const auto it = held.find(list);
    if (it == held.end() && keys.empty()) continue;
    vs::HeldSelection& h = it == held.end() ? held[list] : it->second;
    h.held_row_keys = std::move(keys);
    // Pieces move, never assign: the kept ones go to a fresh array.
    std::vector<vs::OffscreenText> kept;
    for (vs::OffscreenText& p : h.held_pieces)
      if (std::find(h.held_row_keys.begin(), h.held_row_keys.end(), p.row_key) !=
          h.held_row_keys.end())
        kept.push_back(std::move(p));
    h.held_pieces.swap(kept);
  }
}

void collect_row(const Core& rt, std::string_view list_path, uint64_t row_index,
                 std::vector<vs::OffscreenText>& pieces,
                 std::vector<vs::CopyHandler>& copy_handlers) {
  const commit::VirtualLists& lists = rt.commit_state.virtual_lists;
  const auto it = lists.find(std::string(list_path));
  if (it == lists.end() || row_index >= it->second.keys.size()) return;
  const VirtualList& list = it->second;
  const std::string key = list.keys[row_index];
  if (list.source) {
    El row = list.source->build(rt.commit_state.row_states, row_index);
    row.key_ = key;
    if (!commit::key_diagnostics::clean(row))
      (void)commit::key_diagnostics::repair_at(row, fmt::format("{}/{}", list_path, key));
    vs::collect_virtual_row_selection(row, list_path, key, row_index, list.selection_scope,
                                      list.no_select, pieces, copy_handlers);
  } else if (const auto b = list.parked.find(row_index); b != list.parked.end()) {
    vs::collect_virtual_row_selection(b->second, list_path, key, row_index, list.selection_scope,
                                      list.no_select, pieces, copy_handlers);
  }
}

void hold_row(Core& rt, std::string_view list_path, uint64_t row_index) {
  hold_collected(rt, list_path, row_index, nullptr, nullptr);
}

void hold_collected(Core& rt, std::string_view list_path, uint64_t row_index,
                    std::vector<vs::OffscreenText>* collected,
                    std::vector<vs::CopyHandler>* collected_copies) {
  const commit::VirtualLists& lists = rt.commit_state.virtual_lists;
  const auto it = lists.find(std::string(list_path));
  if (it == lists.end() || mounted(it->second, row_index) || row_index >= it->second.keys.size())
    return;
  const std::string key = it->second.keys[row_index];
  std::vector<vs::OffscreenText> pieces;
  std::vector<vs::CopyHandler> copies;
  const vs::HeldSelection* before = held_of(rt, it->first);
  if (!before || !vs::has_row_pieces(before->held_pieces, key)) {
    if (collected && collected_copies) {
      pieces = std::move(*collected);
      copies = std::move(*collected_copies);
    } else {
      collect_row(rt, list_path, row_index, pieces, copies);
    }
  }
  if (!lists.contains(std::string(list_path))) return;
  vs::HeldSelection& h = selection::own(rt).held_selections[std::string(list_path)];
  if (std::find(h.held_row_keys.begin(), h.held_row_keys.end(), key) == h.held_row_keys.end())
    h.held_row_keys.push_back(key);
  std::move(pieces.begin(), pieces.end(), std::back_inserter(h.held_pieces));
  std::move(copies.begin(), copies.end(), std::back_inserter(h.copy_handlers));
}

void drop_held_text(Core& rt, const std::string& list_path) {
  auto& held = selection::own(rt).held_selections;
  if (const auto it = held.find(list_path); it != held.end()) {
    it->second.held_pieces.clear();
    it->second.copy_handlers.clear();
  }
}

void hold_row_text(Core& rt, const El& row, std::string_view list_path, std::string_view row_key,
                   uint64_t row_index, const std::optional<std::string>& scope, bool no_select) {
  auto& held = selection::own(rt).held_selections;
  const auto it = held.find(std::string(list_path));
  if (it == held.end()) return;
  vs::collect_virtual_row_selection(row, list_path, row_key, row_index, scope, no_select,
                                    it->second.held_pieces, it->second.copy_handlers);
}

}  // namespace quon::runtime::selection
