// Clean spans: the runs of records that memo reuse restored and whose nodes are all unchanged
// and at rest. The per-node pass steps over each of them in one go.
#include <algorithm>

#include "quon/element/virtual_list.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/memo_reuse.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::apply {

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

bool Pass::node_unchanged(const Node& n, const Node& o, bool moved) const {
  // A moved record is read apart from its placeholder only for its place.
  if ((!moved && n.id != o.id) || n.placed != o.placed) return false;
  if (rt_.scene.store().running() && rt_.scene.store().is_node_animating(n.id)) return false;
  const auto at = rt_.scene.phase(n.id, n.scene_slot);
  if (!at || at->first != 1 || (moved ? n : o).group_rest_running != 0) return false;
  if (!moved || !plain_cold_) {
    const commit::NodeCold& c = commit::NodeCold::of(n.cold);
    if (c.match_id.id || c.looping) return false;
  }
  return !on_arrivals(n.id) && !image_changed(n.id) && reveal_settled(n);
}

bool Pass::same_parent(uint32_t index, const Node& o) const {
  const Node& n = fresh_[index];
  if (n.parent.has_value() != o.parent.has_value()) return false;
  return !n.parent || fresh_.at(*n.parent).id == rt_.nodes.at(*o.parent).id;
}

bool Pass::span_start(uint32_t index, uint32_t old_index) const {
  const Node& f = fresh_[index];
  const Node& u = rt_.nodes[old_index];
  if (!node_unchanged(f, u)) return false;
  if (f.layout_kind == 1 && f.parent) {
    // A growth row rests only where its stack's first row holds its frame exactly.
    const uint32_t first = *f.parent + 1;
    if (first >= live_) return false;
    const auto held = rt_.scene.get<motion::Rect>(fresh_[first].id, motion::prop::FRAME);
    if (!held || !(*held == scene_frame(fresh_, first))) return false;
  }
  if (!same_parent(index, u)) return false;
  if (rt_.commit_state.virtual_lists.contains(f.key_path)) return false;
  if (!rt_.scene.rests_at(f.id, scene_frame(fresh_, index), f.scene_slot)) return false;
  return !(f.parent && rt_.scroll_stage.stacks.contains(fresh_[*f.parent].id));
}

void Pass::find_clean_spans() {
  std::vector<CleanSpan>& spans = rt_.apply_state.clean_spans;
  spans.clear();
  scratch_.held_slots.clear();
  scratch_.clean_pieces.clear();
  held_at_ = rt_.scene.removals();
  if (!fast_ok_) return;
  plain_cold_ = !old_summary_.loops_used && !old_summary_.matches_used;
  const std::vector<Node>& old = rt_.nodes;
  for (const memo_reuse::ReusedSpan& r : record_.reused) {
    if ((r.flags & memo_reuse::ReusedSpan::kKeepIds) == 0 || r.len == 0) continue;
    if (r.new_start + r.len > live_ || r.old_start + r.len > old.size()) continue;
    auto start = static_cast<uint32_t>(r.new_start);
    auto old_start = static_cast<uint32_t>(r.old_start);
    auto len = static_cast<uint32_t>(r.len);
    const Node& f = fresh_[start];
    const auto at = rt_.scene.phase(f.id, f.scene_slot);
    if (!at || at->first == 2) continue;

    bool drop_first = false;
    if (span_start(start, old_start)) {
      if (live_rows(parent_list(fresh_, f))) {
        if (!rt_.apply_state.arrivals.empty()) continue;
        drop_first = true;
      }
    } else {
      if (!rt_.apply_state.arrivals.empty()) continue;
      drop_first = true;
    }
    // Records memo reuse moved over whole kept their id, cold part and rest marks, scale state
    // included; the scene slots are checked in the same visit.
    const bool moved = rt_.apply_state.moved_skips &&
                       (r.flags & commit::memo_reuse::kMovedOut) != 0 &&
                       (r.flags & commit::memo_reuse::kFromMemo) != 0;
    bool clean = true;
    bool held = true;
    // The ids go where install looks for those of the held pieces.
    std::vector<NodeId>& ids = scratch_.fresh_ids;
    if (ids.size() < live_) ids.resize(live_);
    ids[start] = f.id;
    uint32_t k = 1;
    for (; k < len && clean; ++k) {
      const Node& n = fresh_[start + k];
      clean = node_unchanged(n, old[old_start + k], moved);
      held = held && rt_.scene.holds(n.id, n.scene_slot);
      ids[start + k] = n.id;
    }
    if (moved) rt_.apply_state.apply_counts.moved_checked += k - 1;
    if (!clean) continue;
    if (drop_first) {
      ++start;
      ++old_start;
      --len;
    } else {
      held = held && rt_.scene.holds(f.id, f.scene_slot);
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
      scratch_.clean_pieces.push_back({{start, old_start, len}, top.value_or(motion::kNone)});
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
