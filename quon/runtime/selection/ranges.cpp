// The selected byte range of each mounted text element, the pieces and the snapshot handlers
// see, and re-homing the ends by key path after a commit.
#include <algorithm>
#include <tuple>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/selected.h"
#include "quon/runtime/selection/selectable.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::selection {

namespace vs = virtual_selection;

namespace {

using K = ResolvedEnd::Kind;

bool descends(const Core& rt, uint32_t n, uint32_t root) {
  for (std::optional<uint32_t> a = rt.nodes[n].parent; a; a = rt.nodes[*a].parent)
    if (*a == root) return true;
  return false;
}

// The node that can take over an end stored with that path, text and covered prefix: the
// only selectable text with a matching key path whose text keeps the prefix.
std::optional<uint32_t> sole_candidate(const Core& rt, std::string_view path, std::string_view text,
                                       uint64_t k) {
  std::optional<uint32_t> found;
  for (uint32_t n = 0; n < rt.nodes.size(); ++n) {
    if (!selection::selectable::same_keyed_path(path, rt.nodes[n].key_path) ||
        !selectable_element(rt, n) || !selection::selectable::kept(text, node_text(rt, n), k))
      continue;
    if (found) return std::nullopt;
    found = n;
  }
  return found;
}

// The path and each of its ancestors' paths, nearest first.
std::vector<std::string_view> path_chain(std::string_view path) {
  std::vector<std::string_view> out{path};
  for (size_t cut = path.rfind('/'); cut != std::string_view::npos && cut > 0;
       cut = path.rfind('/', cut - 1)) {
    out.push_back(path.substr(0, cut));
    if (cut == 0) break;
  }
  return out;
}

}  // namespace

std::vector<Range> selection_ranges(const Core& rt) {
  const SelectionState& s = rt.selection_stage.state;
  std::vector<Range> out;
  const ResolvedEnd a = resolve_anchor(rt);
  if (!a) return out;
  const ResolvedEnd f = resolve_focus(rt, a);
  if (!f) return out;
  if (a.same(f)) {
    const uint64_t lo = std::min(s.anchor_offset, s.focus_offset);
    const uint64_t hi = std::max(s.anchor_offset, s.focus_offset);
    if (a.kind == K::Mounted && lo < hi && node_text(rt, a.node).size() >= hi)
      out.push_back({a.node, lo, hi});
    return out;
  }
  const bool anchor_first = end_order(rt, a) < end_order(rt, f);
  const ResolvedEnd& start = anchor_first ? a : f;
  const ResolvedEnd& stop = anchor_first ? f : a;
  const uint64_t start_at = anchor_first ? s.anchor_offset : s.focus_offset;
  const uint64_t stop_at = anchor_first ? s.focus_offset : s.anchor_offset;
  const std::optional<std::string_view> scope_path = end_scope_path(rt, a);
  if (!scope_path) return out;
  const std::optional<uint32_t> scope = node_by_key_path(rt, *scope_path);
  if (!scope) return out;
  auto emit = [&](uint32_t n, bool is_start, bool is_stop) {
    const uint64_t len = node_text(rt, n).size();
    const uint64_t lo = is_start ? std::min(len, start_at) : 0;
    const uint64_t hi = is_stop ? std::min(len, stop_at) : len;
    if (lo < hi) out.push_back({n, lo, hi});
  };
  if (start.kind == K::Mounted && stop.kind == K::Mounted) {
    for (uint32_t n = start.node; n <= stop.node; ++n)
      if (selectable_in_scope(rt, n, *scope)) emit(n, n == start.node, n == stop.node);
    return out;
  }
  const OrderKey lo = end_order(rt, start), hi = end_order(rt, stop);
  for (uint32_t n = *scope + 1; n < rt.nodes.size() && descends(rt, n, *scope); ++n) {
    if (!selectable_in_scope(rt, n, *scope)) continue;
    const OrderKey o = end_order(rt, {.kind = K::Mounted, .node = n});
    if (o < lo || hi < o) continue;
    emit(n, start.kind == K::Mounted && start.node == n, stop.kind == K::Mounted && stop.node == n);
  }
  return out;
}

std::optional<std::pair<uint64_t, uint64_t>> range_in(const std::vector<Range>& ranges,
                                                      uint32_t node) {
  for (const Range& r : ranges)
    if (r.node == node) return std::pair{r.start, r.end};
  return std::nullopt;
}

SelectedText selected_piece(const Core& rt, uint32_t n, uint64_t start, uint64_t end,
                            std::optional<uint32_t> root) {
  const Node& node = rt.nodes[n];
  SelectedText p;
  p.path = node.key_path;
  if (root) {
    const std::string& r = rt.nodes[*root].key_path;
    if (*root == n) {
      p.path.clear();
    } else if (p.path.size() > r.size() && p.path.starts_with(r) && p.path[r.size()] == '/') {
      p.path.erase(0, r.size() + 1);
    }
  }
  p.key = node.key;
  p.start = start;
  p.end = end;
  if (node.text) {
    p.text = node.text->copy_slice(uint32_t(start), uint32_t(end)).value_or("");
    p.len = node.text->content.size();
    const auto [lo, hi] = selection::selectable::trim_uncopied(node.text->excluded, 0, p.len);
    p.whole = start < end && p.len != 0 && lo >= start && end >= hi;
  }
  return p;
}

bool continues_line(const Core& rt, uint32_t previous, uint32_t next) {
  auto rect = [&](uint32_t n) {
    const Node& node = rt.nodes[n];
    if (node.placed[2] > 0 || node.placed[3] > 0)
      return Box{node.placed[0], node.placed[1], node.placed[0] + node.placed[2],
                 node.placed[1] + node.placed[3]};
    return node.abs;
  };
  const Box p = rect(previous), c = rect(next);
  return c.y0 < p.y1 - 0.5f && c.x0 >= p.x1 - 0.5f;
}

std::string join_selected_text(const Core& rt, const std::vector<Range>& ranges) {
  std::string out;
  std::optional<uint32_t> previous;
  for (const Range& r : ranges) {
    const Node& node = rt.nodes[r.node];
    if (!node.text) continue;
    const std::optional<std::string> slice =
        node.text->copy_slice(uint32_t(r.start), uint32_t(r.end));
    if (!slice) continue;
    if (previous) {
      if (continues_line(rt, *previous, r.node)) {
        out += '\t';
      } else if (!out.ends_with('\n')) {
        out += '\n';
      }
    }
    out += *slice;
    previous = r.node;
  }
  return out;
}

SelectionKey selection_key(const Core& rt) {
  const SelectionState& s = rt.selection_stage.state;
  return {s.anchor_path,  s.anchor_offset,
          s.focus_offset, s.focus ? std::optional(s.focus->first) : std::nullopt,
          s.dragging,     rt.apply_state.commit_count};
}

Shared selection_snapshot(const Core& rt) {
  if (!rt.selection_stage.state.anchor_path) return nullptr;
  SelectionStage::Snapshot& cache = rt.selection_stage.snapshot;
  if (cache.building) return nullptr;
  SelectionKey key = selection_key(rt);
  if (cache.key && *cache.key == key) return cache.value;
  cache.building = true;
  Shared built;
  if (selection_beyond_mounted_rows(rt)) {
    built = virtual_selection_text(rt);
  } else if (const std::vector<Range> ranges = selection_ranges(rt); !ranges.empty()) {
    auto t = std::make_shared<TextSelection>();
    for (const Range& r : ranges)
      t->pieces.push_back(selected_piece(rt, r.node, r.start, r.end));
    t->text = join_selected_text(rt, ranges);
    t->backward = selection_is_backward(rt);
    built = std::move(t);
  }
  cache.key = std::move(key);
  cache.value = built;
  cache.building = false;
  return built;
}

void rehome_selection_ends(Core& rt) {
  SelectionState& s = selection::own(rt).state;
  if (!s.anchor_path) return;
  bool moved = false;
  ResolvedEnd a = resolve_anchor(rt);
  if (!a && !s.anchor_virtual) {
    const uint64_t k = std::max({s.anchor_offset, s.focus_offset, s.anchor_unit.second});
    if (const std::optional<uint32_t> n = sole_candidate(rt, *s.anchor_path, s.anchor_text, k)) {
      auto& changes = selection::own(rt).changes;
      const std::vector<std::string_view> old_chain = path_chain(*s.anchor_path);
      const std::vector<uint32_t> new_chain = vs::ancestor_chain(n, rt.nodes);
      std::vector<std::pair<std::string, Shared>> moving;
      for (size_t i = 0; i < std::min(old_chain.size(), new_chain.size()); ++i) {
        const auto it = changes.find(std::string(old_chain[i]));
        if (it == changes.end()) continue;
        moving.emplace_back(rt.nodes[new_chain[i]].key_path, std::move(it->second));
        changes.erase(it);
      }
      for (auto& [path, value] : moving)
        changes.insert_or_assign(std::move(path), std::move(value));
      s.anchor_path = rt.nodes[*n].key_path;
      moved = true;
    }
  }
  a = resolve_anchor(rt);
  if (a && s.focus && !s.focus_virtual && !resolve_focus(rt, a)) {
    if (const std::optional<uint32_t> n =
            sole_candidate(rt, s.focus->first, s.focus->second, s.focus_offset)) {
      s.focus->first = rt.nodes[*n].key_path;
      moved = true;
    }
  }
  if (moved && a) {
    if (const ResolvedEnd f = resolve_focus(rt, a))
      s.span_signature = compute_span_signature(rt, a, f);
  }
}

void after_commit(Core& rt) {
  if (!rt.selection_stage.state.anchor_path) return;
  rehome_selection_ends(rt);
  verify_selection_after_commit(rt);
}

void publish_ranges(Core& rt) {
  SelectionKey key = selection_key(rt);
  if (rt.selection_stage.painted_key == key) return;
  selection::own(rt).painted_key = std::move(key);
  std::vector<std::pair<NodeId, std::pair<uint32_t, uint32_t>>> out;
  if (rt.selection_stage.state.anchor_path)
    for (const Range& r : selection_ranges(rt))
      out.push_back({rt.nodes[r.node].id, {uint32_t(r.start), uint32_t(r.end)}});
  paint::show_selection(rt, std::move(out));
}

// In document order: by the node's place in the installed table, then by offset.
std::vector<commit::SelectionRange> current_selection(const Core& rt) {
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> found;
  found.reserve(rt.paint_state.selection_ranges.size());
  for (const auto& [id, range] : rt.paint_state.selection_ranges) {
    const auto at = rt.commit_state.id_index.find(id);
    if (at == rt.commit_state.id_index.end() || at->second >= rt.nodes.size() ||
        rt.nodes[at->second].id != id)
      continue;
    found.emplace_back(at->second, range.first, range.second);
  }
  std::sort(found.begin(), found.end());
  std::vector<commit::SelectionRange> out;
  out.reserve(found.size());
  for (const auto& [index, start, end] : found)
    out.push_back({rt.nodes[index].key_path, start, end});
  return out;
}

}  // namespace quon::runtime::selection
