// Clean spans: the runs of records that memo reuse restored and whose nodes are all unchanged
// and at rest. The per-node pass steps over each of them in one go.
#include <algorithm>
#include <span>

#include "quon/element/virtual_list.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/memo_reuse.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::apply {

namespace {

// Records memo reuse moved over whole from a memoised subtree.
bool moved_memo(const memo_reuse::ReusedSpan& r) {
  return (r.flags & commit::memo_reuse::kMovedOut) != 0 &&
         (r.flags & commit::memo_reuse::kFromMemo) != 0;
}

// Asks for the lines of a record that the first check of a clean span reads: only its parent
// and place when it is checked unread.
void prefetch_first(const Node& n, bool unread) {
  __builtin_prefetch(&n.parent);
  __builtin_prefetch(&n.placed);
  if (unread) return;
  __builtin_prefetch(&n.id);
  __builtin_prefetch(&n.scene_slot);
  __builtin_prefetch(&n.group_rest_running);
}

}  // namespace

bool Pass::reveal_settled(const Node& n) const {
  // Without a reveal running anywhere the text part need not be read.
  if (rt_.scroll_stage.reveals.empty() || !n.text || !(n.text->reveal >= 0)) return true;
  const auto s = rt_.scroll_stage.reveals.find(n.id);
  return s == rt_.scroll_stage.reveals.end() ||
         (s->second.words.empty() && s->second.revealed == n.text->content.size());
}

bool Pass::image_changed(NodeId id) const {
  const std::vector<NodeId>& ids = rt_.apply_state.image_changed;
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

const VirtualList* Pass::parent_list(const std::vector<Node>& nodes, const Node& n) const {
  if (!n.parent || rt_.commit_state.virtual_lists.empty()) return nullptr;
  const auto it = rt_.commit_state.virtual_lists.find(nodes.at(*n.parent).key_path);
  return it == rt_.commit_state.virtual_lists.end() ? nullptr : &it->second;
}

bool Pass::replaced_rows(const VirtualList& list) {
  return !list.keys.empty() && list.keys_changed && !list.kept_rows;
}

bool Pass::live_rows(const VirtualList* list) {
  // A populated list whose last key update kept some of its rows re-anchors its first row.
  return list && !list->keys.empty() && !replaced_rows(*list);
}

bool Pass::node_unchanged(const Node& n, const Node& o, bool moved, bool placed_kept) const {
  // A moved record is read apart from its placeholder only for its place, and not even for
  // that where the layout's placing walk stepped over its span.
  if (!moved && n.id != o.id) return false;
  if (!(moved && placed_kept) && n.placed != o.placed) return false;
  if (rt_.scene.store().running() && rt_.scene.store().is_node_animating(n.id)) return false;
  const auto at = rt_.scene.phase(n.id, n.scene_slot);
  if (!at || at->first != quon::motion::Presence::Present ||
      (moved ? n : o).group_rest_running != 0)
    return false;
  if (!moved || !plain_cold_) {
    const commit::NodeCold& c = commit::NodeCold::of(n.cold);
    if (c.match_id.id || c.looping) return false;
  }
  return !on_arrivals(n.id) && !image_changed(n.id) && reveal_settled(n);
}

bool Pass::rests_unread(NodeId id, uint32_t slot, bool animating) const {
  return rt_.scene.node(slot).phase == quon::motion::Presence::Present &&
         !(animating && rt_.scene.store().is_node_animating(id));
}

bool Pass::same_parent(uint32_t index, const Node& o) const {
  const Node& n = fresh_[index];
  if (n.parent.has_value() != o.parent.has_value()) return false;
  return !n.parent || fresh_.at(*n.parent).id == rt_.nodes.at(*o.parent).id;
}

bool Pass::same_parent_unread(uint32_t index, uint32_t old_index) const {
  const std::optional<uint32_t> p = fresh_[index].parent;
  const uint32_t was = rt_.apply_state.table_parents[old_index];
  if (p.has_value() != (was != quon::motion::kNone)) return false;
  return !p || fresh_.at(*p).id == rt_.apply_state.table_ids.at(was);
}

bool Pass::span_start(uint32_t index, uint32_t old_index, bool unread) const {
  const Node& f = fresh_[index];
  const Node& u = rt_.nodes[old_index];
  // Unread, the record is known but for its parent and place, which are read below, and its
  // placeholder is not read; without a growing stack in the table before, it is no growth row.
  if (!unread && !node_unchanged(f, u)) return false;
  if (!unread && f.layout_kind == 1 && f.parent) {
    // A growth row rests only where its stack's first row holds its frame exactly.
    const uint32_t first = *f.parent + 1;
    if (first >= live_) return false;
    const auto held =
        rt_.scene.get<quon::motion::Rect>(fresh_[first].id, quon::motion::prop::FRAME);
    if (!held || !(*held == scene_frame(fresh_, first))) return false;
  }
  if (!(unread ? same_parent_unread(index, old_index) : same_parent(index, u))) return false;
  const std::vector<NodeId>& ids = rt_.apply_state.table_ids;
  const std::vector<uint32_t>& slots = rt_.apply_state.table_slots;
  const NodeId id = unread ? ids[old_index] : f.id;
  const uint32_t slot = unread ? slots[old_index] : f.scene_slot;
  const auto& lists = rt_.commit_state.virtual_lists;
  if (!lists.empty() && lists.contains(f.key_path)) return false;
  if (!rt_.scene.rests_at(id, scene_frame(fresh_, index), slot)) return false;
  const auto& stacks = rt_.scroll_stage.stacks;
  return stacks.empty() || !(f.parent && stacks.contains(fresh_[*f.parent].id));
}

void Pass::find_clean_spans() {
  std::vector<CleanSpan>& spans = apply::own(rt_).clean_spans;
  spans.clear();
  scratch_.held_slots.clear();
  scratch_.clean_pieces.clear();
  held_at_ = rt_.scene.removals();
  if (!fast_ok_) return;
  plain_cold_ = !old_summary_.loops_used && !old_summary_.matches_used;
  const std::vector<Node>& old = rt_.nodes;
  // Ascending like the reused spans.
  std::span<const uint64_t> kept = record_.layout.kept_spans;
  // A memo-moved record whose place the layout kept differs from the one it was only in what
  // the scene holds for it, while the installed table's ids and slots are known, none of its
  // records carries a group-rest mark, none loops or matches, and no arrival, image change or
  // reveal is pending: such records are checked from those arrays and the scene alone.
  const ApplyState& state = rt_.apply_state;
  const std::vector<NodeId>& table_ids = state.table_ids;
  const std::vector<uint32_t>& table_slots = state.table_slots;
  const std::vector<uint32_t>& table_parents = state.table_parents;
  const bool bare =
      state.moved_skips && state.table_stamp == std::pair{rt_.generation, old.size()} &&
      table_ids.size() == old.size() && table_slots.size() == old.size() &&
      table_parents.size() == old.size() && !state.group_rest_marks && plain_cold_ &&
      state.arrivals.empty() && state.image_changed.empty() && rt_.scroll_stage.reveals.empty();
  const bool animating = rt_.scene.store().running();
  std::vector<NodeId>& ids = scratch_.fresh_ids;
  std::vector<uint32_t>& slots = scratch_.fresh_slots;
  std::vector<uint32_t>& parents = scratch_.fresh_parents;
  if (ids.size() < live_) ids.resize(live_);
  if (slots.size() < live_) slots.resize(live_);
  if (parents.size() < live_) parents.resize(live_);
  // A few spans ahead, the lines the first record's check reads of it and of its placeholder,
  // and the scene's lines of the first records an unread check reads there; further into a
  // long span, those of the records a few ahead.
  constexpr size_t kAhead = 3;
  constexpr uint32_t kSceneAhead = 8;
  const std::span<const memo_reuse::ReusedSpan> reused = record_.reused;
  for (size_t at_span = 0; at_span < reused.size(); ++at_span) {
    const memo_reuse::ReusedSpan& r = reused[at_span];
    if (at_span + kAhead < reused.size()) {
      const memo_reuse::ReusedSpan& ahead = reused[at_span + kAhead];
      const bool unread = bare && moved_memo(ahead);
      if (ahead.new_start < live_) prefetch_first(fresh_[ahead.new_start], unread);
      if (!unread && ahead.old_start < old.size()) prefetch_first(old[ahead.old_start], false);
      if (unread && ahead.old_start + ahead.len <= table_slots.size()) {
        for (uint64_t k = 0; k < std::min<uint64_t>(ahead.len, kSceneAhead); ++k)
          rt_.scene.prefetch(table_slots[ahead.old_start + k], k == 0);
      }
    }
    while (!kept.empty() && kept.front() < r.new_start)
      kept = kept.subspan(1);
    const bool placed_kept = !kept.empty() && kept.front() == r.new_start;
    if ((r.flags & memo_reuse::ReusedSpan::kKeepIds) == 0 || r.len == 0) continue;
    if (r.new_start + r.len > live_ || r.old_start + r.len > old.size()) continue;
    auto start = static_cast<uint32_t>(r.new_start);
    auto old_start = static_cast<uint32_t>(r.old_start);
    auto len = static_cast<uint32_t>(r.len);
    const Node& f = fresh_[start];
    // Records memo reuse moved over whole kept their id, cold part and rest marks, scale state
    // included; the scene slots are checked in the same visit.
    const bool moved = rt_.apply_state.moved_skips && moved_memo(r);
    const bool unread = bare && moved && placed_kept;
    const bool unread_first = unread &&
                              rt_.scene.holds(table_ids[old_start], table_slots[old_start]) &&
                              !old_summary_.growth_used;
    const NodeId first_id = unread_first ? table_ids[old_start] : f.id;
    const uint32_t first_slot = unread_first ? table_slots[old_start] : f.scene_slot;
    const auto at = rt_.scene.phase(first_id, first_slot);
    if (!at || at->first == quon::motion::Presence::Leaving) continue;

    bool drop_first = false;
    if ((!unread_first || rests_unread(first_id, first_slot, animating)) &&
        span_start(start, old_start, unread_first)) {
      if (live_rows(parent_list(fresh_, f))) {
        if (!rt_.apply_state.arrivals.empty()) continue;
        drop_first = true;
      }
    } else {
      if (!rt_.apply_state.arrivals.empty()) continue;
      drop_first = true;
    }
    bool clean = true;
    bool held = true;
    // The ids and slots go where install looks for those of the held pieces.
    ids[start] = first_id;
    slots[start] = first_slot;
    parents[start] = f.parent.value_or(quon::motion::kNone);
    uint32_t k = 1;
    for (; k < len && clean; ++k) {
      const uint32_t o = old_start + k;
      if (unread && k + kSceneAhead < len) rt_.scene.prefetch(table_slots[o + kSceneAhead]);
      if (unread && rt_.scene.holds(table_ids[o], table_slots[o])) {
        clean = rests_unread(table_ids[o], table_slots[o], animating);
        ids[start + k] = table_ids[o];
        slots[start + k] = table_slots[o];
        // Inside the subtree a parent moved with its children.
        const uint32_t was = table_parents[o];
        parents[start + k] = was >= old_start && was < old_start + len
                                 ? was - old_start + start
                                 : fresh_[start + k].parent.value_or(quon::motion::kNone);
        continue;
      }
      const Node& n = fresh_[start + k];
      clean = node_unchanged(n, old[o], moved, placed_kept);
      held = held && rt_.scene.holds(n.id, n.scene_slot);
      ids[start + k] = n.id;
      slots[start + k] = n.scene_slot;
      parents[start + k] = n.parent.value_or(quon::motion::kNone);
    }
    if (moved) apply::own(rt_).apply_counts.moved_checked += k - 1;
    if (unread) apply::own(rt_).apply_counts.unread += k - 1;
    if (!clean) continue;
    if (drop_first) {
      ++start;
      ++old_start;
      --len;
    } else {
      held = held && rt_.scene.holds(first_id, first_slot);
    }
    if (len == 0) continue;
    // A memoised subtree (without its root when that is dropped) hangs from one parent outside
    // it; the node after it must not be a descendant.
    const uint32_t end = start + len;
    const std::optional<uint32_t> after = end < live_ ? fresh_[end].parent : std::nullopt;
    if ((r.flags & commit::memo_reuse::kFromMemo) != 0 &&
        (!after || *after < start || *after >= end)) {
      const std::optional<uint32_t> top =
          drop_first ? std::optional(start - 1) : fresh_[start].parent;
      scratch_.clean_pieces.push_back({{start, old_start, len}, top.value_or(quon::motion::kNone)});
    }
    // The span's nodes skip their step: their scale state carries over here.
    for (uint32_t j = 0; !moved && j < len; ++j)
      fresh_[start + j].scale_active = old[old_start + j].scale_active;
    if (held) scratch_.held_slots.push_back({start, old_start, len});
    if (!spans.empty()) {
      CleanSpan& last = spans.back();
      if (last.new_start + last.len == start && last.old_start + last.len == old_start) {
        last.len += len;
        continue;
      }
    }
    spans.push_back({start, old_start, len});
  }
}

std::optional<CleanSpan> Pass::clean_span_at(uint32_t index) {
  const std::vector<CleanSpan>& spans = rt_.apply_state.clean_spans;
  while (span_cursor_ < spans.size() && spans[span_cursor_].new_start < index)
    ++span_cursor_;
  if (span_cursor_ < spans.size() && spans[span_cursor_].new_start == index)
    return spans[span_cursor_++];
  return std::nullopt;
}

bool in_clean_spans(std::span<const CleanSpan> spans, uint32_t index) {
  const auto after =
      std::upper_bound(spans.begin(), spans.end(), index,
                       [](uint32_t i, const CleanSpan& s) { return i < s.new_start; });
  if (after == spans.begin()) return false;
  const CleanSpan& s = *std::prev(after);
  return index < s.new_start + s.len;
}

}  // namespace quon::runtime::apply
