// What lies between the selection's ends, signed when the selection is made and checked after
// every commit: the span signature, the row signatures of mounted rows of the spanned list, and
// the keep check that refreshes the stored ends or drops the selection.
#include <algorithm>
#include <bit>
#include <cstring>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::selection {

namespace vs = virtual_selection;

namespace {

// The Fx hash: words mixed in order; a string is its byte hash and a closing word.
class Signer {
 public:
  void word(uint64_t w) { state_ = (state_ + w) * 0xf1357aea2e62a9c5ULL; }
  void string(std::string_view s) {
    Signer bytes;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      bytes.word(w);
    }
    uint64_t rest = 0;
    if (i < s.size()) std::memcpy(&rest, s.data() + i, s.size() - i);
    bytes.word(rest ^ (uint64_t(s.size()) << 56));
    word(bytes.state_);
    word(0xFF);
  }
  uint64_t done() const { return std::rotl(state_, 26); }

 private:
  uint64_t state_ = 0;
};

void mix_node(const Core& rt, Signer& h, uint32_t n) {
  h.string(rt.nodes[n].key_path);
  h.string(node_text(rt, n));
}

void mix_piece(Signer& h, const vs::OffscreenText& p) {
  h.string(p.full_path);
  h.string(p.text.content);
}

bool in_subtree(const Core& rt, uint32_t n, uint32_t root) {
  for (std::optional<uint32_t> a = n; a; a = rt.nodes[*a].parent)
    if (*a == root) return true;
  return false;
}

// The keys of the mounted rows strictly between lo and hi.
std::vector<std::string> mounted_rows_between(const VirtualList& list, uint64_t lo, uint64_t hi) {
  std::vector<std::string> out;
  const uint64_t from = std::max(lo + 1, list.window_start);
  const uint64_t to = std::min({hi, list.window_end, uint64_t(list.keys.size())});
  for (uint64_t j = from; j < to; ++j)
    out.push_back(list.keys[j]);
  return out;
}

// The rows of the run that are mounted now, with their signatures.
std::vector<std::pair<std::string, uint64_t>> run_rows(const Core& rt, const ResolvedEnd& a,
                                                       const ResolvedEnd& f) {
  std::vector<std::pair<std::string, uint64_t>> out;
  const std::optional<std::string_view> scope = end_scope_path(rt, a);
  if (!scope) return out;
  const std::optional<VirtualRun> run = virtual_run(rt, a, f);
  if (!run) return out;
  const auto& [path, lo, hi] = *run;
  const auto it = rt.commit_state.virtual_lists.find(path);
  if (it == rt.commit_state.virtual_lists.end()) return out;
  for (std::string& key : mounted_rows_between(it->second, lo, hi))
    if (const std::optional<uint64_t> v = row_signature(rt, path, key, *scope))
      out.emplace_back(std::move(key), *v);
  return out;
}

}  // namespace

std::optional<VirtualRun> virtual_run(const Core& rt, const ResolvedEnd& x, const ResolvedEnd& y) {
  const bool x_first = end_order(rt, x) <= end_order(rt, y);
  const ResolvedEnd& earlier = x_first ? x : y;
  const ResolvedEnd& later = x_first ? y : x;
  const std::optional<vs::VirtualEnd> v1 = virtual_end_of(rt, earlier, 0);
  const std::optional<vs::VirtualEnd> v2 = virtual_end_of(rt, later, 0);
  const commit::VirtualLists& lists = rt.commit_state.virtual_lists;
  if (!v1 && !v2) {
    const OrderKey e = end_order(rt, earlier), l = end_order(rt, later);
    for (const auto& [path, list] : lists) {
      if (list.keys.empty()) continue;
      const std::optional<uint32_t> d = node_by_key_path(rt, path);
      if (!d) continue;
      if (e[0] <= 2 * uint64_t(*d) && OrderKey{2 * uint64_t(*d) + 1, 0, 0} < l)
        return VirtualRun{path, 0, list.keys.size() - 1};
    }
    return std::nullopt;
  }
  if (!v1) return VirtualRun{v2->list_path, 0, v2->row_index};
  if (!v2) {
    const auto it = lists.find(v1->list_path);
    if (it == lists.end() || it->second.keys.empty()) return std::nullopt;
    return VirtualRun{v1->list_path, v1->row_index, it->second.keys.size() - 1};
  }
  if (v1->list_path == v2->list_path && v1->row_index != v2->row_index)
    return VirtualRun{v1->list_path, std::min(v1->row_index, v2->row_index),
                      std::max(v1->row_index, v2->row_index)};
  return std::nullopt;
}

uint64_t compute_span_signature(const Core& rt, const ResolvedEnd& x, const ResolvedEnd& y) {
  const std::optional<std::string_view> scope = end_scope_path(rt, x);
  if (!scope || x.same(y)) return 0;
  const OrderKey ox = end_order(rt, x), oy = end_order(rt, y);
  const ResolvedEnd& earlier = ox < oy ? x : y;
  const ResolvedEnd& later = ox < oy ? y : x;
  const OrderKey oe = std::min(ox, oy), ol = std::max(ox, oy);
  Signer h;
  const std::optional<VirtualRun> run = virtual_run(rt, earlier, later);
  using K = ResolvedEnd::Kind;
  if (!run) {
    if (earlier.kind == K::Held) {
      if (later.kind != K::Held || later.slot != earlier.slot) return 0;
      const vs::OffscreenText& p = held_piece(rt, earlier);
      const vs::OffscreenText& q = held_piece(rt, later);
      for (const vs::OffscreenText& o :
           rt.selection_stage.held_selections.at(*earlier.list).held_pieces)
        if (o.row_key == p.row_key && o.ordinal > p.ordinal && o.ordinal < q.ordinal &&
            o.scope_path && *o.scope_path == *scope)
          mix_piece(h, o);
    } else if (later.kind == K::Mounted) {
      const std::optional<uint32_t> g = scope_of(rt, earlier.node);
      if (!g) return 0;
      for (uint32_t j = earlier.node + 1; j < later.node; ++j)
        if (selectable_in_scope(rt, j, *g)) mix_node(rt, h, j);
    } else {
      return 0;
    }
    return h.done();
  }
  const auto& [path, lo, hi] = *run;
  const std::optional<uint32_t> g = node_by_key_path(rt, *scope);
  const std::optional<uint32_t> d = node_by_key_path(rt, path);
  if (g && d) {
    for (uint32_t k = *g + 1; k < rt.nodes.size(); ++k) {
      if (k == *d || in_subtree(rt, k, *d)) continue;
      if (!selectable_in_scope(rt, k, *g)) continue;
      const OrderKey ok = end_order(rt, {.kind = K::Mounted, .node = k});
      if (oe < ok && ok < ol) mix_node(rt, h, k);
    }
  }
  const auto it = rt.commit_state.virtual_lists.find(path);
  if (it != rt.commit_state.virtual_lists.end() && hi < it->second.keys.size()) {
    h.word(hi - lo + 1);
    for (uint64_t r = lo; r <= hi; ++r)
      h.string(it->second.keys[r]);
  }
  return h.done();
}

std::optional<uint64_t> row_signature(const Core& rt, std::string_view list_path,
                                      std::string_view row_key, std::string_view scope_path) {
  const std::optional<uint32_t> d = node_by_key_path(rt, list_path);
  if (!d) return std::nullopt;
  const std::string row_path = std::string(list_path) + "/" + std::string(row_key);
  std::optional<uint32_t> r;
  for (uint32_t i = *d + 1; i < rt.nodes.size() && !r; ++i)
    if (rt.nodes[i].parent == *d && rt.nodes[i].key_path == row_path) r = i;
  if (!r) return std::nullopt;
  Signer h;
  for (uint32_t i = *r; i < rt.nodes.size() && in_subtree(rt, i, *r); ++i) {
    if (!selectable_element(rt, i)) continue;
    const std::optional<uint32_t> s = scope_of(rt, i);
    if (s && rt.nodes[*s].key_path == scope_path) mix_node(rt, h, i);
  }
  return h.done();
}

void remember_selection_scope(Core& rt) {
  SelectionState& s = selection::own(rt).state;
  const ResolvedEnd a = resolve_anchor(rt);
  if (!a) return;
  const std::optional<std::string_view> scope = end_scope_path(rt, a);
  s.remembered_scope = std::string(scope ? *scope : end_key_path(rt, a));
}

void after_selection_change(Core& rt) {
  SelectionState& s = selection::own(rt).state;
  sync_virtual_ends(rt);
  s.row_signatures.clear();
  const ResolvedEnd a = resolve_anchor(rt);
  const ResolvedEnd f = a ? resolve_focus(rt, a) : ResolvedEnd{};
  if (!a || !f) {
    s.span_signature = 0;
  } else {
    s.span_signature = compute_span_signature(rt, a, f);
    for (auto& [key, v] : run_rows(rt, a, f))
      s.row_signatures[key] = v;
  }
  remember_selection_scope(rt);
}

void verify_selection_after_commit(Core& rt) {
  SelectionState& s = selection::own(rt).state;
  if (!s.anchor_path) return;
  auto drop = [&] {
    vs::clear_held(s);
    sync_virtual_ends(rt);
  };
  const ResolvedEnd a = resolve_anchor(rt);
  if (!a) return drop();
  const ResolvedEnd f = resolve_focus(rt, a);
  if (!f) return drop();
  if (s.focus) {
    if (compute_span_signature(rt, a, f) != s.span_signature) return drop();
    for (auto& [key, v] : run_rows(rt, a, f)) {
      const auto it = s.row_signatures.find(key);
      if (it == s.row_signatures.end()) {
        s.row_signatures.emplace(std::move(key), v);
      } else if (it->second != v) {
        return drop();
      }
    }
  }
  if (end_key_path(rt, a) != *s.anchor_path) s.anchor_path = std::string(end_key_path(rt, a));
  if (end_text(rt, a) != s.anchor_text) s.anchor_text = std::string(end_text(rt, a));
  if (s.focus && !a.same(f)) {
    if (end_key_path(rt, f) != s.focus->first) s.focus->first = std::string(end_key_path(rt, f));
    if (end_text(rt, f) != s.focus->second) s.focus->second = std::string(end_text(rt, f));
  }
  sync_virtual_ends(rt);
}

}  // namespace quon::runtime::selection
