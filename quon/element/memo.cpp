// The memo scope stack, the memo cache's upkeep and the snapshot stack.
#include "quon/element/memo.h"

#include <algorithm>
#include <bit>
#include <random>

#include "base/fatal.h"
#include "base/fx_hash.h"
#include "quon/element/scroll_bars.h"

namespace quon::element::memo {

namespace {

// Thread-locals with destructors: the flag outlives them (it is trivially destructible), so a
// late access during thread exit is caught instead of touching a dead vector.
thread_local bool t_destroyed = false;

struct ScopeStack {
  std::vector<Scope> scopes;
  bool busy = false;
  ~ScopeStack() { t_destroyed = true; }
};
thread_local ScopeStack t_scopes;

// Exclusive access to the scope stack for as long as it lives.
class Borrow {
 public:
  Borrow() {
    if (t_destroyed) base::fatal("memo: thread-local access after destruction");
    if (t_scopes.busy) base::fatal("memo: scope stack already in use");
    t_scopes.busy = true;
  }
  ~Borrow() { t_scopes.busy = false; }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  std::vector<Scope>& scopes() { return t_scopes.scopes; }
};

bool same_reader(const Read& a, const Read& b) {
  if (a.reader.index() != b.reader.index()) return false;
  if (const auto* s = std::get_if<StaticReader>(&a.reader))
    return s->id == std::get<StaticReader>(b.reader).id;
  if (const auto* d = std::get_if<DynamicReader>(&a.reader))
    return d->same(std::get<DynamicReader>(b.reader));
  return true;
}

}  // namespace

bool operator==(const Read& a, const Read& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == 3) {
    const size_t na = a.rects ? a.rects->size() : 0, nb = b.rects ? b.rects->size() : 0;
    if (na != nb) return false;
    for (size_t i = 0; i < na; ++i)
      if (!((*a.rects)[i] == (*b.rects)[i])) return false;
    return true;
  }
  if (a.key_path != b.key_path) return false;
  if (a.kind == 2 && !same_reader(a, b)) return false;
  return a.result == b.result;
}

void Scope::note(std::span<const Read> reads) {
  if (frames.empty() || reads.empty()) return;
  std::vector<Read>& frame = frames.back();
  for (const Read& r : reads) {
    bool held = false;
    for (const Read& existing : frame) {
      if (existing == r) {
        held = true;
        break;
      }
    }
    if (!held) frame.push_back(r);
  }
}

Guard::~Guard() {
  if (!armed_) return;
  // An unfinished scope loses its cache; the runtime goes on with the empty one it left.
  std::optional<Scope> dropped;
  {
    Borrow b;
    if (!b.scopes().empty()) {
      dropped.emplace(std::move(b.scopes().back()));
      b.scopes().pop_back();
    }
  }
}

Finished Guard::finish() {
  armed_ = false;
  std::optional<Scope> scope;
  {
    Borrow b;
    if (b.scopes().empty()) base::fatal("memo scope");
    scope.emplace(std::move(b.scopes().back()));
    b.scopes().pop_back();
  }
  return {std::move(scope->cache), std::move(scope->noted_reads), scope->read_layout};
}

Guard enter(MemoCache cache, uint32_t appearance, const std::array<U128, 4>& appearance_values,
            uint32_t flag, uint32_t blend_srgb, CtxPath ctx_path, CtxExtra ctx_extra,
            float pixel_scale) {
  if (appearance > 1) base::fatal("memo: appearance index out of range");
  ++cache.generation;
  if (!cache.scratch_set.empty()) cache.scratch_set.clear();

  base::FxHasher h;
  h.add(appearance != 0);
  h.add(std::bit_cast<uint32_t>(pixel_scale));
  h.add(flag);
  h.add(appearance_values[appearance].lo);
  h.add(appearance_values[appearance].hi);
  h.add(appearance_values[appearance + 2].lo);
  h.add(appearance_values[appearance + 2].hi);
  if (const auto style = scroll_bars::current()) {
    h.add(1);
    h.add(uint8_t(style->overlay));
    h.add(uint8_t(style->paging));
    h.add(uint8_t(style->show));
  } else {
    h.add(0);
  }
  h.add(blend_srgb);

  Scope scope;
  scope.cache = std::move(cache);
  scope.ctx_path = std::move(ctx_path);
  scope.ctx_extra = std::move(ctx_extra);
  scope.env_hash = h.finish();
  scope.pixel_scale = pixel_scale;
  Borrow b;
  b.scopes().push_back(std::move(scope));
  return Guard(true);
}

Guard enter_partial(MemoCache cache, const std::unordered_set<uint64_t>& tags, uint32_t appearance,
                    const std::array<U128, 4>& appearance_values, uint32_t flag,
                    uint32_t blend_srgb, CtxPath ctx_path, CtxExtra ctx_extra, float pixel_scale) {
  const uint64_t g = cache.generation;
  std::vector<std::pair<Key, uint64_t>> worklist = std::move(cache.nested_rows);
  worklist.clear();
  for (auto& [key, entry] : cache.entries) {
    if (entry.row_tag != 0 && (tags.empty() || !tags.contains(entry.row_tag))) continue;
    entry.last_used = g + 1;
    for (const Key& n : entry.nested)
      worklist.emplace_back(n, entry.row_tag);
  }
  if (!worklist.empty()) keep_nested_rows(cache, worklist, g + 1);
  cache.nested_rows = std::move(worklist);
  return enter(std::move(cache), appearance, appearance_values, flag, blend_srgb,
               std::move(ctx_path), std::move(ctx_extra), pixel_scale);
}

void keep_nested_rows(MemoCache& cache, std::vector<std::pair<Key, uint64_t>>& worklist,
                      uint64_t generation) {
  while (!worklist.empty()) {
    auto [key, tag] = std::move(worklist.back());
    worklist.pop_back();
    auto it = cache.entries.find(std::string_view(*key));
    // An entry already marked in this generation is not walked again, so cycles end.
    if (it == cache.entries.end() || it->second.last_used == generation) continue;
    it->second.last_used = generation;
    it->second.row_tag = tag;
    for (const Key& n : it->second.nested)
      worklist.emplace_back(n, tag);
  }
}

namespace {

bool same_size(const Rect& a, const Rect& b) {
  return a.w == b.w && a.h == b.h;
}
struct SameSize {};
constexpr SizeComparison kSameSize = &same_size;

}  // namespace

StaticReader size_reader() {
  return {&kSameSize, states::type_id<SameSize>()};
}

bool read_layout_with(std::string_view key_path, std::variant<StaticReader, DynamicReader> reader,
                      std::optional<Rect> result) {
  Borrow b;
  if (b.scopes().empty() || b.scopes().back().frames.empty()) return false;
  Read r;
  r.kind = 2;
  r.key_path.assign(key_path);
  if (auto* s = std::get_if<StaticReader>(&reader)) {
    r.reader = *s;
  } else {
    r.reader = std::move(std::get<DynamicReader>(reader));
  }
  r.result = result;
  b.scopes().back().note(std::span<const Read>(&r, 1));
  return true;
}

uint64_t virtual_row_tag(std::string_view list_key, std::string_view row_key) {
  base::FxHasher h;
  h.add_bytes(list_key);
  h.add_bytes(row_key);
  const uint64_t tag = h.finish();
  return tag <= 1 ? 1 : tag;
}

bool with_innermost(const std::function<void(Scope&)>& f) {
  Borrow b;
  if (b.scopes().empty()) return false;
  f(b.scopes().back());
  return true;
}

namespace in_virtual_row_detail {

Reset::Reset(uint64_t tag) {
  Borrow b;
  if (b.scopes().empty()) return;
  active_ = true;
  previous_ = std::exchange(b.scopes().back().row_tag, tag);
}

Reset::~Reset() {
  if (!active_) return;
  Borrow b;
  if (!b.scopes().empty()) b.scopes().back().row_tag = previous_;
}

}  // namespace in_virtual_row_detail

namespace {

bool holds_input(const El& el) {
  if (el.input) return true;
  if (el.memo_shared && el.memo_shared->has_input) return true;
  for (const El& c : el.children_)
    if (holds_input(c)) return true;
  return false;
}

}  // namespace

Rc<Built> keep(El row, uint64_t id) {
  Shared shared;
  shared.has_input = holds_input(row);
  shared.subtree_flags = row.subtree_flags;
  shared.children = std::move(row.children_);
  row.children_.clear();
  row.memo_shared = Rc<Shared>::make(std::move(shared));
  Built built;
  built.shared = row.memo_shared;
  built.el = std::move(row);
  built.id = id;
  return Rc<Built>::make(std::move(built));
}

El hit(const Rc<Built>& built) {
  El e = built->el.clone();
  e.memo_built = built;
  return e;
}

namespace {
thread_local uint32_t t_unmemoised = 0;
}  // namespace

Unmemoised::Unmemoised() {
  ++t_unmemoised;
}
Unmemoised::~Unmemoised() {
  --t_unmemoised;
}

Found look_up(std::string_view key, uint64_t inputs) {
  Borrow b;
  if (b.scopes().empty() || t_unmemoised != 0) return {};
  Scope& scope = b.scopes().back();
  MemoCache& cache = scope.cache;
  Found found;
  found.word = base::fx_hash(inputs, scope.env_hash);
  const auto it = cache.entries.find(key);
  if (it != cache.entries.end() && it->second.word == found.word && it->second.built &&
      it->second.reads.empty()) {
    Entry& entry = it->second;
    // A subtree appears once in a tree: a second use in the same build is built apart.
    if (!cache.scratch_set.insert(entry.built->id).second) return {};
    entry.last_used = cache.generation;
    entry.row_tag = scope.row_tag;
    std::vector<std::pair<Key, uint64_t>> nested;
    for (const Key& n : entry.nested)
      nested.emplace_back(n, entry.row_tag);
    if (!nested.empty()) keep_nested_rows(cache, nested, cache.generation);
    if (!scope.key_frames.empty()) scope.key_frames.back().push_back(it->first);
    ++cache.counts.kept;
    found.look = Look::Kept;
    found.el = hit(entry.built);
    return found;
  }
  scope.frames.emplace_back();
  scope.key_frames.emplace_back();
  found.look = Look::Build;
  return found;
}

El keep_built(std::string_view key, uint64_t word, El built) {
  Borrow b;
  if (b.scopes().empty()) base::fatal("memo scope");
  Scope& scope = b.scopes().back();
  MemoCache& cache = scope.cache;
  Entry entry;
  entry.reads = std::move(scope.frames.back());
  scope.frames.pop_back();
  entry.nested = std::move(scope.key_frames.back());
  scope.key_frames.pop_back();
  // The enclosing memo depends on what this one read.
  scope.note(entry.reads);
  entry.word = word;
  entry.built = keep(std::move(built), cache.next_id++);
  entry.last_used = cache.generation;
  entry.row_tag = scope.row_tag;
  cache.scratch_set.insert(entry.built->id);
  ++cache.counts.built;
  El e = hit(entry.built);
  const auto it = cache.entries.find(key);
  if (it != cache.entries.end()) {
    it->second = std::move(entry);
    if (!scope.key_frames.empty()) scope.key_frames.back().push_back(it->first);
  } else {
    Key k = Rc<std::string>::make(std::string(key));
    if (!scope.key_frames.empty()) scope.key_frames.back().push_back(k);
    cache.entries.emplace(std::move(k), std::move(entry));
  }
  return e;
}

void MemoCache::keep_since(uint64_t since) {
  if (generation < since) return;
  size_t removed = 0;
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->second.last_used < since) {
      it = entries.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  if (removed == 0 || flat_spans.empty()) return;
  std::unordered_set<uint64_t> live_ids;
  for (const auto& [key, entry] : entries)
    if (entry.built) live_ids.insert(entry.built->id);
  std::erase_if(flat_spans, [&](const auto& kv) { return !live_ids.contains(kv.first); });
}

void MemoCache::clear() {
  entries.clear();
  flat_spans.clear();
  flat_len = 0;
}

void MemoCache::commit_flattened(std::span<const motion::NodeId> nodes, uint64_t flat_count,
                                 std::optional<std::vector<memo_reuse::PendingFlat>> pending,
                                 std::vector<memo_reuse::ReusedSpan> reused,
                                 std::vector<std::pair<uint32_t, uint32_t>> pair_scratch) {
  flat_len = flat_count;
  pair_scratch.clear();
  pairs = std::move(pair_scratch);
  if (pending) {
    if (!flat_spans.empty()) memo_reuse::remap_spans(flat_spans, reused, nodes);
    for (memo_reuse::PendingFlat& p : *pending) {
      if (p.count == 0 || p.start + p.count > flat_count || p.start + p.count < p.start) continue;
      const uint64_t last = p.start + p.count - 1;
      if (last >= nodes.size()) base::fatal("memo: flattened span outside the node list");
      flat_spans.insert_or_assign(
          p.id, memo_reuse::FlattenedMemo{p.start, p.count, nodes[p.start], nodes[last],
                                          std::move(p.curves), p.words});
    }
    // Records that were not taken release their curve pairs here.
    pending->clear();
    pending_flats = std::move(*pending);
  }
  reused.clear();
  reused_spans = std::move(reused);
}

void MemoCache::on_prune(std::span<const Prune> remap) {
  const uint64_t seen = std::min<uint64_t>(remap.size(), flat_len);
  uint64_t kept = 0;
  for (uint64_t i = 0; i < seen; ++i)
    kept += remap[i].kept ? 1 : 0;
  flat_len = kept;
  auto survives = [&](memo_reuse::FlattenedMemo& span) {
    const uint64_t first = span.start, last = span.start + span.count - 1;
    if (span.count == 0 || first >= remap.size() || last >= remap.size()) return false;
    if (!remap[first].kept || !remap[last].kept) return false;
    if (remap[first].new_index + span.count != remap[last].new_index + 1) return false;
    span.start = remap[first].new_index;
    return true;
  };
  for (auto it = flat_spans.begin(); it != flat_spans.end();)
    it = survives(it->second) ? std::next(it) : flat_spans.erase(it);
}

namespace snapshot {

namespace {

struct SeededHash {
  uint64_t k0 = 0, k1 = 0;
  size_t operator()(std::string_view s) const {
    base::FxHasher h;
    h.add(k0);
    h.add(k1);
    h.add_bytes(s);
    return h.finish();
  }
};

using Map = std::unordered_map<std::string, uint64_t, SeededHash>;

thread_local bool t_snap_destroyed = false;

struct SnapshotStack {
  std::vector<Map> maps;
  bool busy = false;
  bool seeded = false;
  uint64_t k0 = 0, k1 = 0;
  ~SnapshotStack() { t_snap_destroyed = true; }
};
thread_local SnapshotStack t_snaps;

class SnapBorrow {
 public:
  SnapBorrow() {
    if (t_snap_destroyed) base::fatal("memo: thread-local access after destruction");
    if (t_snaps.busy) base::fatal("memo: snapshot stack already in use");
    t_snaps.busy = true;
  }
  ~SnapBorrow() { t_snaps.busy = false; }
  SnapBorrow(const SnapBorrow&) = delete;
  SnapBorrow& operator=(const SnapBorrow&) = delete;
  SnapshotStack& get() { return t_snaps; }
};

}  // namespace

Guard enter() {
  SnapBorrow b;
  SnapshotStack& s = b.get();
  if (!s.seeded) {
    std::random_device rd;
    s.k0 = (uint64_t(rd()) << 32) | rd();
    s.k1 = (uint64_t(rd()) << 32) | rd();
    s.seeded = true;
  }
  s.maps.emplace_back(0, SeededHash{s.k0++, s.k1});
  return Guard();
}

Guard::~Guard() {
  std::optional<Map> dropped;
  SnapBorrow b;
  if (b.get().maps.empty()) return;
  dropped.emplace(std::move(b.get().maps.back()));
  b.get().maps.pop_back();
}

size_t depth() {
  SnapBorrow b;
  return b.get().maps.size();
}

}  // namespace snapshot

}  // namespace quon::element::memo

namespace quon::element::memo_reuse {

void remap_spans(FlatSpans& spans, std::span<const ReusedSpan> reused,
                 std::span<const motion::NodeId> nodes) {
  // Reused spans never overlap in the old table, so ordered by their old start the only one
  // that can hold a span is the last non-empty one that starts at or before it.
  const auto by_old = [](const ReusedSpan& a, const ReusedSpan& b) {
    return a.old_start < b.old_start;
  };
  const auto empty = [](const ReusedSpan& r) { return r.len == 0; };
  std::vector<ReusedSpan> sorted;
  if (!std::is_sorted(reused.begin(), reused.end(), by_old) || std::ranges::any_of(reused, empty)) {
    sorted.assign(reused.begin(), reused.end());
    std::erase_if(sorted, empty);
    std::sort(sorted.begin(), sorted.end(), by_old);
    reused = sorted;
  }
  auto moved = [&](FlattenedMemo& span) {
    const auto after =
        std::upper_bound(reused.begin(), reused.end(), span.start,
                         [](uint64_t start, const ReusedSpan& r) { return start < r.old_start; });
    if (after == reused.begin()) return false;
    const ReusedSpan& r = *std::prev(after);
    if (span.start + span.count > r.old_start + r.len) return false;
    span.start = span.start - r.old_start + r.new_start;
    if ((r.flags & ReusedSpan::kKeepIds) == 0) {
      const uint64_t last = span.start + span.count - 1;
      if (span.count == 0 || last >= nodes.size())
        base::fatal("memo: flattened span outside the node list");
      span.first_node = nodes[span.start];
      span.last_node = nodes[last];
    }
    return true;
  };
  for (auto it = spans.begin(); it != spans.end();)
    it = moved(it->second) ? std::next(it) : spans.erase(it);
}

}  // namespace quon::element::memo_reuse

namespace quon::element {

void El::expand_memo() {
  memo_built.reset();
  Rc<memo::Shared> shared = std::move(memo_shared);
  memo_shared.reset();
  if (!shared) return;
  subtree_flags |= shared->subtree_flags;
  std::vector<El> spliced;
  if (shared.strong_count() == 1) {
    spliced = std::move(shared->children);
  } else {
    spliced.reserve(shared->children.size() + children_.size());
    for (const El& c : shared->children)
      spliced.push_back(c.clone());
  }
  spliced.reserve(spliced.size() + children_.size());
  for (El& c : children_)
    spliced.push_back(std::move(c));
  children_ = std::move(spliced);
}

}  // namespace quon::element
