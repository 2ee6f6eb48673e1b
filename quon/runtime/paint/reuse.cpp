// The tables a build reads to tell which subtrees it may copy from the last build.
#include "quon/runtime/paint/reuse.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "quon/runtime/anchor.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/hover.h"
#include "quon/runtime/paint/keep.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::paint {

namespace reuse_detail {

// The clean spans of the one commit since the last build listed its ids, when they may be
// read for the ids of the present table; none otherwise.
std::optional<std::span<const apply::CleanSpan>> listed_spans(const Core& rt, bool walk_all) {
  const PaintState& ps = rt.paint_state;
  const auto [commits, generation] = ps.built_tables;
  if (walk_all || ps.ids_compacted || commits + 1 != rt.apply_state.commit_count ||
      generation + 1 != rt.generation)
    return std::nullopt;
  const std::vector<apply::CleanSpan>& spans = rt.apply_state.apply_counts.clean_spans;
  uint32_t k = 0;
  for (const apply::CleanSpan& s : spans) {
    if (s.new_start < k || s.new_start + s.len > rt.nodes.size() ||
        s.old_start + s.len > ps.last_build_ids.size())
      return std::nullopt;
    k = s.new_start + s.len;
  }
  return std::span<const apply::CleanSpan>(spans);
}

// The nodes with a running track, sorted, for the build in progress on this thread: one pass
// over the store's live tracks instead of a lookup per node.
thread_local std::vector<NodeId> moving_nodes;

void list_moving(const quon::motion::AnimationStore& store) {
  moving_nodes.clear();
  if (!store.running()) return;
  for (const uint32_t track : store.live())
    if (store.alive(track)) moving_nodes.push_back(store.track_node(track));
  std::sort(moving_nodes.begin(), moving_nodes.end());
}

bool moving(NodeId id) {
  return !moving_nodes.empty() && std::binary_search(moving_nodes.begin(), moving_nodes.end(), id);
}

}  // namespace reuse_detail

const std::vector<uint32_t>& kept_nodes(const Core& rt, KeptNodes& kept, bool (*has)(const Node&),
                                        bool walk_all) {
  const uint64_t commits = rt.apply_state.commit_count;
  const uint32_t n = uint32_t(rt.nodes.size());
  const bool valid = kept.valid && !walk_all;
  if (valid && kept.commits == commits && kept.generation == rt.generation && kept.size == n)
    return kept.nodes;
  std::vector<uint32_t>& out = kept.spare;
  out.clear();
  uint32_t k = 0;
  const auto look_to = [&](uint32_t end) {
    kept.looked += end - k;
    for (; k < end; ++k)
      if (has(rt.nodes[k])) out.push_back(k);
  };
  if (valid && kept.commits + 1 == commits && kept.generation + 1 == rt.generation) {
    for (const apply::CleanSpan& s : rt.apply_state.apply_counts.clean_spans) {
      if (s.new_start < k || s.new_start + s.len > n || s.old_start + s.len > kept.size) {
        out.clear();
        k = 0;
        break;
      }
      look_to(s.new_start);
      const auto first = std::ranges::lower_bound(kept.nodes, s.old_start);
      const auto last = std::ranges::lower_bound(first, kept.nodes.end(), s.old_start + s.len);
      for (auto it = first; it != last; ++it)
        out.push_back(*it - s.old_start + s.new_start);
      k = s.new_start + s.len;
    }
  }
  look_to(n);
  std::swap(kept.nodes, kept.spare);
  kept.valid = true;
  kept.commits = commits;
  kept.generation = rt.generation;
  kept.size = n;
  return kept.nodes;
}

namespace reuse_detail {

// A node inside a subtree whose size is kept.
constexpr uint32_t kInside = quon::motion::kNone - 1;

// The parents of the table, kInside for the nodes inside the kept spans' subtrees, whose sizes
// are copied from `old`; false when a span is out of order or does not hold whole subtrees.
bool read_parents(const Core& rt, std::span<const apply::CleanSpan> kept,
                  std::span<const uint32_t> old, std::vector<uint32_t>& parents,
                  std::vector<uint32_t>& sizes, uint64_t& read) {
  const uint32_t n = uint32_t(rt.nodes.size());
  uint32_t k = 0;
  // One pass of loads that do not wait on each other.
  const auto read_to = [&](uint32_t end) {
    read += end - k;
    for (; k < end; ++k)
      parents[k] = rt.nodes[k].parent.value_or(quon::motion::kNone);
  };
  for (const apply::CleanSpan& s : kept) {
    const uint32_t end = s.new_start + s.len;
    if (s.new_start < k || end > n || s.old_start + s.len > old.size()) return false;
    read_to(s.new_start);
    for (uint32_t r = s.new_start; r < end;) {
      const uint32_t size = old[r - s.new_start + s.old_start];
      if (size == 0 || size > end - r) return false;
      parents[r] = rt.nodes[r].parent.value_or(quon::motion::kNone);
      ++read;
      for (uint32_t j = r + 1; j < r + size; ++j) {
        parents[j] = kInside;
        sizes[j] = old[j - s.new_start + s.old_start];
      }
      r += size;
    }
    k = end;
  }
  read_to(n);
  return true;
}

// The chain of open ancestors: in depth-first order each node's parent is on the chain of the
// node before it, and a node leaving the chain closes its subtree.
bool sizes_from_parents(std::span<const uint32_t> parents, std::vector<uint32_t>& sizes) {
  thread_local std::vector<uint32_t> open;
  open.clear();
  const uint32_t n = uint32_t(parents.size());
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t p = parents[k];
    if (p == kInside) continue;  // its subtree closes with its kept root's
    if (k == 0 ? p != quon::motion::kNone : p >= k) return false;
    if (k > 0) {
      while (!open.empty() && open.back() != p) {
        sizes[open.back()] = k - open.back();
        open.pop_back();
      }
      if (open.empty()) return false;
    }
    open.push_back(k);
  }
  for (const uint32_t o : open)
    sizes[o] = n - o;
  return true;
}

}  // namespace reuse_detail

bool subtree_sizes(const Core& rt, std::vector<uint32_t>& sizes,
                   std::span<const apply::CleanSpan> kept, uint64_t& read) {
  using reuse_detail::read_parents;
  using reuse_detail::sizes_from_parents;
  thread_local std::vector<uint32_t> parents, old;
  old.swap(sizes);
  sizes.resize(rt.nodes.size());
  parents.resize(rt.nodes.size());
  // A node outside the kept spans with its parent inside a kept subtree makes the first try
  // fail: the second reads every parent.
  if (!kept.empty() && read_parents(rt, kept, old, parents, sizes, read) &&
      sizes_from_parents(parents, sizes))
    return true;
  read_parents(rt, {}, {}, parents, sizes, read);
  return sizes_from_parents(parents, sizes);
}

void IdSet::assign(std::span<const NodeId> a, std::span<const NodeId> b) {
  sorted_.assign(a.begin(), a.end());
  sorted_.insert(sorted_.end(), b.begin(), b.end());
  std::sort(sorted_.begin(), sorted_.end());
  sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
  std::fill(std::begin(filter_), std::end(filter_), 0);
  for (const NodeId id : sorted_) {
    const uint32_t bit = bit_of(id);
    filter_[bit / 64] |= uint64_t(1) << (bit % 64);
  }
}

bool IdSet::holds(NodeId id) const {
  return may_hold(id) && std::binary_search(sorted_.begin(), sorted_.end(), id);
}

namespace reuse_detail {

// The ids of this build's changed nodes (written or moving), for the build in progress on this
// thread.
thread_local IdSet changed_ids;

// What changed of a node whose table record is the last build's; without the scene's log every
// record is compared.
Since since_of(NodeId id, bool logged) {
  if (!changed_ids.may_hold(id) || !changed_ids.holds(id))
    return logged ? Since::kSame : Since::kWritten;
  return moving(id) ? Since::kChanged : Since::kWritten;
}

}  // namespace reuse_detail

bool ids_listed(const Core& rt, bool walk_all) {
  const std::vector<NodeId>& ids = rt.paint_state.last_build_ids;
  const uint32_t n = uint32_t(rt.nodes.size());
  if (ids.size() != n) return false;
  const auto spans = reuse_detail::listed_spans(rt, walk_all);
  uint32_t k = 0;
  const auto read_to = [&](uint32_t end) {
    for (; k < end; ++k)
      if (rt.nodes[k].id != ids[k]) return false;
    return true;
  };
  for (const apply::CleanSpan& s : spans.value_or(std::span<const apply::CleanSpan>{})) {
    if (!read_to(s.new_start)) return false;
    if (s.new_start != s.old_start &&
        !std::equal(ids.begin() + s.old_start, ids.begin() + s.old_start + s.len,
                    ids.begin() + s.new_start))
      return false;
    k = s.new_start + s.len;
  }
  return read_to(n);
}

void list_build_ids(Core& rt, bool walk_all, uint64_t& read) {
  PaintState& ps = paint::own(rt);
  const uint32_t n = uint32_t(rt.nodes.size());
  const bool same_table = !walk_all && !ps.ids_compacted &&
                          ps.built_tables == std::pair{rt.apply_state.commit_count, rt.generation};
  if (same_table && ps.last_build_ids.size() == n) return;
  const auto spans = same_table ? std::nullopt : reuse_detail::listed_spans(rt, walk_all);
  std::vector<NodeId>& out = ps.spare_build_ids;
  out.clear();
  out.reserve(n);
  uint32_t k = 0;
  const auto read_to = [&](uint32_t end) {
    read += end - k;
    for (; k < end; ++k)
      out.push_back(rt.nodes[k].id);
  };
  for (const apply::CleanSpan& s : spans.value_or(std::span<const apply::CleanSpan>{})) {
    read_to(s.new_start);
    out.insert(out.end(), ps.last_build_ids.begin() + s.old_start,
               ps.last_build_ids.begin() + s.old_start + s.len);
    k = s.new_start + s.len;
  }
  read_to(n);
  std::swap(ps.last_build_ids, out);
  ps.ids_compacted = false;
}

bool unchanged_records(const Core& rt, const std::optional<std::span<const NodeId>>& written,
                       std::vector<Since>& since) {
  using reuse_detail::since_of;
  const size_t n = rt.nodes.size();
  const auto [commits, generation] = rt.paint_state.built_tables;
  const std::vector<NodeId>& ids = rt.paint_state.last_build_ids;
  const bool logged = written.has_value();
  reuse_detail::changed_ids.assign(written.value_or(std::span<const NodeId>{}),
                                   reuse_detail::moving_nodes);
  if (commits == rt.apply_state.commit_count && generation == rt.generation) {
    if (ids.size() != n) return false;
    since.resize(n);
    if (!rt.paint_state.ids_compacted) {
      // The table the last build listed, node for node: its ids are read from the list.
      for (size_t k = 0; k < n; ++k)
        since[k] = since_of(ids[k], logged);
      return n > 0;
    }
    // A compaction between commits moves nodes without a new generation.
    bool any = false;
    for (size_t k = 0; k < n; ++k) {
      const NodeId id = rt.nodes[k].id;
      const bool same = ids[k] == id;
      since[k] = same ? since_of(id, logged) : Since::kChanged;
      any = any || same;
    }
    return any;
  }
  if (commits + 1 != rt.apply_state.commit_count || generation + 1 != rt.generation) return false;
  since.assign(n, Since::kChanged);
  bool any = false;
  // A clean span's records are those the last build listed, unless a compaction came between.
  const bool listed = !rt.paint_state.ids_compacted;
  for (const apply::CleanSpan& s : rt.apply_state.apply_counts.clean_spans) {
    if (s.new_start != s.old_start) continue;
    const size_t end = std::min<size_t>({size_t(s.new_start) + s.len, n, ids.size()});
    for (size_t k = s.new_start; k < end; ++k) {
      const NodeId id = ids[k];
      if (!listed && rt.nodes[k].id != id) continue;
      since[k] = since_of(id, logged);
      any = true;
    }
  }
  return any;
}

void same_runs(std::span<const Since> since, std::vector<uint32_t>& until) {
  const uint32_t n = uint32_t(since.size());
  until.resize(n);
  uint32_t end = n;
  for (uint32_t k = n; k-- > 0;) {
    if (since[k] != Since::kSame) end = k;
    until[k] = end;
  }
}

bool PaintBuild::may_record() const {
  const PaintState& ps = rt.paint_state;
  if (!reuse_allowed_ || !ps.reuse.enabled || ps.always_build || ordered_) return false;
  if (!ps.travel_list.empty() || ps.any_sticky || ps.any_raised || ps.wants_cache_layers ||
      rt.apply_state.summary.layer_caches_used)
    return false;
  if (rt.apply_state.summary.fading_groups_used || ps.gpu_springs || ps.reset_settle) return false;
  // A live value moves presented values and texts without a commit.
  if (rt.apply_state.live_in_scene) return false;
  const settle::SettleState& ss = rt.settle_state;
  if (!ss.text_flights.empty() || !ss.launches.entries.empty() || !rt.scroll_stage.growth.empty())
    return false;
  return rt.scroll_stage.stacks.empty();
}

void PaintBuild::start_reuse() {
  Reuse& reuse = paint::own(rt).reuse;
  const bool last = std::exchange(reuse.recorded, false);
  open_.clear();
  finished_.clear();
  reusing_ = false;
  recording_ = false;
  if (!may_record()) {
    rt.scene.stop_write_log();
    return;
  }
  // The nodes whose presented records the scene wrote since the last build started, before
  // the log starts again for the next build.
  reuse_detail::list_moving(rt.scene.store());
  const std::optional<std::span<const NodeId>> written = rt.scene.written_since_log_start();
  // A build none of whose records the last build read (a commit that kept no span) records
  // nothing: the frames after such commits seldom keep records either, and recording costs
  // about a sixth of a whole build. The next build without a commit records again.
  // The last build's sizes hold for the subtrees no commit has changed since.
  const apply::CleanSpan whole{0, 0, uint32_t(reuse.sizes.size())};
  std::span<const apply::CleanSpan> kept;
  const auto [commits, generation] = rt.paint_state.built_tables;
  if (last && reuse.sizes.size() == rt.paint_state.last_build_ids.size()) {
    if (commits == rt.apply_state.commit_count && generation == rt.generation) {
      if (reuse.sizes.size() == rt.nodes.size()) kept = {&whole, 1};
    } else if (commits + 1 == rt.apply_state.commit_count && generation + 1 == rt.generation) {
      kept = rt.apply_state.apply_counts.clean_spans;
    }
  }
  recording_ = unchanged_records(rt, last ? written : std::nullopt, reuse.since) &&
               subtree_sizes(rt, reuse.sizes, kept, reuse.parents_read);
  // Only the build after a recording one reads the log. Past half the nodes written, each
  // node's record is compared instead.
  if (!recording_) {
    rt.scene.stop_write_log();
    return;
  }
  rt.scene.start_write_log(rt.nodes.size() / 2 + 64);
  const uint64_t outer = node_stamp(rt);
  choose_default_ring();
  const std::optional<uint32_t> modal = rt.paint_state.modal_node;
  reusing_ = last && outer == reuse.outer && modal == reuse.modal && default_ring == reuse.ring &&
             reuse.old_paint.size() == reuse.list_size && reuse.old_hits.size() == reuse.hit_count;
  reuse.outer = outer;
  reuse.modal = modal;
  reuse.ring = default_ring;
  const size_t n = rt.nodes.size();
  reuse.runs.resize(n);
  reuse.presented.resize(n);
  reuse.hover.resize(n);
  if (reusing_) {
    reuse.inh_same.assign(n, 0);
    same_runs(reuse.since, reuse.same_until);
  }
  finished_.reserve(n);
}

PaintBuild::SideMarks PaintBuild::side_marks() const {
  const PaintState& ps = rt.paint_state;
  SideMarks m;
  m.surfaces = ps.surface_draws.size();
  m.turns = ps.turns.size();
  m.materials = ps.material_draws.size();
  m.regions = ps.interactive_regions.size();
  m.drops = ps.drop_targets.size();
  m.help = ps.help.entries.size();
  m.icons = ps.filtered_icons.size();
  m.pixels = ps.shown_pixels.size();
  m.scale_settles = ps.scale_settle.size();
  m.actions = rt.input_state.actions.size();
  m.glide_writes = ps.glides.writes;
  m.video = video_signature;
  m.blurs = backdrop_blurs;
  m.another = ps.another_frame;
  m.loop_wake = ps.loop_wake.has_value();
  m.loops = ps.loops_running;
  m.scale_settling = ps.scale_settling;
  m.video_running = ps.video_running;
  m.input_rect = ps.input_rect.has_value();
  m.unsettled = ps.glides.unsettled;
  m.cache = cache_begin.has_value() || ps.open_cache_layer.has_value();
  return m;
}

bool PaintBuild::kept_to_itself(const Visit& v, const SideMarks& before, uint32_t& pages) const {
  // Images are placed in the image atlas by the frames that draw them; effects and backdrops
  // are counted per frame.
  const std::vector<Instance>& list = rt.paint_state.paint;
  bool plain = true;
  for (size_t i = v.first_record; i < list.size(); ++i) {
    const uint8_t kind = list[i].kind();
    if (kind == kGlyph) pages |= pinned_pages({&list[i], 1});
    if (kind == kImage || kind == kEffectSlot || kind == kBackdropBlur) plain = false;
  }
  if (!plain) return false;
  if (keeps_state_ || !(side_marks() == before)) return false;
  if (v.travelling || v.turned || v.fit || v.caret || v.effect_in_scope ||
      v.native_material_radius || v.blur_slot_radius)
    return false;
  const Node& n = rt.nodes[v.node];
  // A pixel source may load, decode or move on between builds without a commit.
  if (n.input || (n.visual && (n.visual->native_surface || n.visual->pixels)) ||
      anchor::spec_of(n) || n.group_rest_running)
    return false;
  if (rt.in_exiting_subtree(v.node)) return false;
  // Values read while a property moves are not the ones it comes to rest at.
  if (reuse_detail::moving(n.id)) return false;
  if (!rt.scroll_stage.reveals.empty() && rt.scroll_stage.reveals.contains(n.id)) return false;
  const Inh& out = rt.paint_state.inh_table[v.node];
  if (out.turn_index != 0 || out.layer_position != 0 || out.in_cache_layer ||
      out.in_replayed_cache_layer)
    return false;
  return true;
}

void PaintBuild::finish_runs(uint32_t next) {
  Reuse& reuse = paint::own(rt).reuse;
  while (!open_.empty()) {
    const Open top = open_.back();
    const uint32_t end = top.node + reuse.sizes[top.node];
    if (next < end) return;
    const auto inside = [&](uint64_t owner) { return owner >= top.node && owner < end; };
    while (!scopes.empty() && inside(scopes.back().owner))
      close_scope();
    bool reusable = top.reusable;
    for (const LayerScope& s : scopes)
      if (inside(s.owner)) reusable = false;
    reuse.runs[top.node] = {top.first,
                            uint32_t(rt.paint_state.paint.size()),
                            top.first_hit,
                            uint32_t(rt.paint_state.hits.size()),
                            reuse.sizes[top.node],
                            rt.nodes[top.node].parent,
                            rt.paint_state.painted_glyphs - top.glyphs,
                            top.pages,
                            reusable};
    finished_.push_back(top.node);
    open_.pop_back();
    if (open_.empty()) continue;
    open_.back().pages |= top.pages;
    if (!reusable) open_.back().reusable = false;
  }
}

namespace {

auto presented_fields(const quon::motion::Presented& p) {
  return std::tie(p.parent, p.phase, p.exit_generation, p.id, p.rect, p.pivot, p.radii, p.fill,
                  p.mask_insets, p.mask_feathers, p.opacity, p.reserved0, p.reserved1, p.scale_x,
                  p.scale_y, p.rotation, p.blur, p.flags, p.level, p.interactive);
}
// A field added to the record is added to `presented_fields` too.
static_assert(sizeof(quon::motion::Presented) == 160);

}  // namespace

bool same_bits(const quon::motion::Presented& a, const quon::motion::Presented& b) {
  return same_fields(presented_fields(a), presented_fields(b));
}

uint32_t PaintBuild::reuse_subtree(uint32_t node) {
  Reuse& reuse = paint::own(rt).reuse;
  const SubtreeRun& run = reuse.runs[node];
  const uint32_t size = reuse.sizes[node];
  const Node& n = rt.nodes[node];
  if (!run.reusable || run.size != size) return 0;
  if (n.parent != run.parent || (n.parent && !reuse.inh_same[*n.parent])) return 0;
  // A subtree of unchanged nodes needs no look at its nodes.
  const bool unlooked = reuse.same_until[node] >= node + size;
  if (!unlooked) {
    for (uint32_t k = node; k < node + size; ++k) {
      const Since since = reuse.since[k];
      if (since == Since::kSame) continue;
      if (since == Since::kChanged) return 0;
      const Node& m = rt.nodes[k];
      const quon::motion::Presented* pr = rt.scene.presented_record(m.id, m.scene_slot);
      if (!pr || !same_bits(*pr, reuse.presented[k])) return 0;
      const float hover = reuse.hover[k];
      if (hover == hover && !same_bits(hover, hover::amount(rt, m, 0))) return 0;
    }
  }
  PaintState& ps = paint::own(rt);
  const uint32_t at = uint32_t(ps.paint.size()), hit_at = uint32_t(ps.hits.size());
  ps.paint.insert(ps.paint.end(), reuse.old_paint.begin() + run.first,
                  reuse.old_paint.begin() + run.end);
  ps.hits.insert(ps.hits.end(), reuse.old_hits.begin() + run.first_hit,
                 reuse.old_hits.begin() + run.end_hit);
  ps.painted_glyphs += run.glyphs;
  if (!open_.empty()) open_.back().pages |= run.pages;
  // The copied runs move to where the subtree now stands (most stay where they were); the
  // nodes' rows stay.
  const uint32_t first = run.first, first_hit = run.first_hit;
  const bool moved = first != at || first_hit != hit_at;
  for (uint32_t k = node; k < node + size; ++k) {
    if (moved) {
      SubtreeRun& r = reuse.runs[k];
      r.first = r.first - first + at;
      r.end = r.end - first + at;
      r.first_hit = r.first_hit - first_hit + hit_at;
      r.end_hit = r.end_hit - first_hit + hit_at;
    }
    reuse.inh_same[k] = 1;
    finished_.push_back(k);
    if (ps.wants_paint_positions) ps.paint_positions[k] = k;
  }
  reuse.reused_nodes += size;
  ++reuse.reused_subtrees;
  if (unlooked) ++reuse.reused_unlooked;
  return size;
}

}  // namespace quon::runtime::paint
