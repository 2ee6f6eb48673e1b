// Growing stacks: each row's height is carried by a growth track, so a new row grows from zero,
// a row whose height changes follows it, and a row that left folds to zero in its old place.
// The stack remembers its row order, the rows still folding and the targets it holds back while
// its width settles.
#include <algorithm>
#include <bit>
#include <cmath>

#include "quon/element/virtual_list.h"
#include "quon/layout/engine/style.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/scroll/growth.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/upkeep.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::apply {
namespace {

constexpr double kDepartureHold = 0.15;
constexpr float kWidthChange = 0.25f;
constexpr double kHoldBack = 0.12, kSettleWindow = 0.4;
constexpr float kFolded = 0.01f;
constexpr float kNoChange = 1e-4f;
constexpr float kGrowSlack = 1.0f / 128.0f;

// The vertical gap between rows: only a flex column that does not wrap has one.
float gap_y(const layout::CompactStyle& style) {
  const layout::engine::Style s = style.engine_style();
  using layout::engine::FlexDirection;
  const bool column =
      s.flex_direction == FlexDirection::Column || s.flex_direction == FlexDirection::ColumnReverse;
  if (s.display != layout::engine::Display::Flex || !column ||
      s.flex_wrap != layout::engine::FlexWrap::NoWrap ||
      s.gap.height.kind != layout::engine::LengthPercentage::Kind::Points)
    return 0;
  return s.gap.height.value;
}

// A row's own curve; its three parameters are the curve's f32 words.
quon::motion::GrowOverride override_of(const commit::GrowthRow& row) {
  quon::motion::GrowOverride o;
  o.kind = row.kind;
  o.max_lead = std::bit_cast<float>(row.params[0]);
  o.duration = std::bit_cast<float>(row.params[1]);
  o.bounce = std::bit_cast<float>(row.params[2]);
  return o;
}

bool contains(const std::vector<NodeId>& ids, NodeId id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

void Pass::growing_stacks() {
  each_counted(old_summary_.growth_used, uint32_t(live_), [&](uint32_t i) {
    if (cold(i).growth) growing_stack(i);
  });
}

void Pass::growing_stack(uint32_t si) {
  const Node& s = fresh_[si];
  const double now = rt_.scene.store().base_time();
  const bool reset = first_ || tx_.reset_motion;
  const float spring_duration = tx_.spring ? 1.15f * (*tx_.spring)[0] : 0.0f;
  const bool instant = no_motion_ || s.no_motion != 0;
  const bool reduced = rt_.host_state.reduced_motion;

  // A virtual list that no scroll state holds snaps its rows into place.
  bool unheld = false, unheld_scroll = false, replaced = false, revealing = false;
  bool check_unseen = false;
  if (const auto list = rt_.commit_state.virtual_lists.find(s.key_path);
      list != rt_.commit_state.virtual_lists.end()) {
    const VirtualList& v = list->second;
    const auto viewport = rt_.path_ids.path_ids.find(v.viewport_path);
    const scroll::ScrollState* state = nullptr;
    if (viewport != rt_.path_ids.path_ids.end()) {
      const auto it = rt_.scroll_stage.scrolls.find(viewport->second);
      if (it != rt_.scroll_stage.scrolls.end()) state = &it->second;
    }
    const std::string& p = v.viewport_path;
    revealing = std::any_of(rt_.settle_state.reveals.begin(), rt_.settle_state.reveals.end(),
                            [&](const scroll::sticky::Reveal& r) { return r.viewport == p; });
    const bool kept = std::any_of(rt_.settle_state.keeps.begin(), rt_.settle_state.keeps.end(),
                                  [&](const scroll::sticky::Keep& k) { return k.viewport == p; });
    if (state && !kept) {
      const bool scrolled_to = scrolled_into(v.viewport_path);
      unheld_scroll = !state->hold && scrolled_to;
      unheld = !state->hold && !scrolled_to;
    }
    replaced = replaced_rows(v);
    check_unseen = !unseen_last_.empty();
  }

  std::vector<uint32_t> rows;
  for (uint32_t j = si + 1; j < live_; ++j) {
    if (fresh_[j].parent == si) rows.push_back(j);
  }

  std::optional<scroll::Stack> taken = scroll::take_stack(rt_, s.id);
  const bool carried = taken && !tx_.reset_motion;
  scroll::Stack stack = taken ? std::move(*taken) : scroll::Stack{};

  // Rows kept in a new order slide from where they stood; a list's first commit, a commit
  // without motion and one that keeps the window still move nothing.
  {
    std::vector<NodeId> now;
    now.reserve(rows.size());
    for (const uint32_t r : rows)
      now.push_back(fresh_[r].id);
    const auto height = [&](NodeId id) -> std::optional<float> {
      const auto t = rt_.scroll_stage.growth.find(id);
      if (t == rt_.scroll_stage.growth.end()) return std::nullopt;
      return t->second.current;
    };
    stack.reorder.measure(carried && !instant && !reduced && !tx_.still_window, stack.rows, now,
                          height, gap_y(record_.layout.slots.at(s.layout_slot).style));
  }

  // Row order: rows keep their old relative order, a new row goes just before the first old
  // row that follows it, and rows that left stay where they stood while they fold.
  const bool drop_now = replaced || instant || !carried;
  std::vector<NodeId> order;
  size_t cursor = 0;
  auto row_position = [&](NodeId id) -> std::optional<size_t> {
    for (size_t k = 0; k < rows.size(); ++k) {
      if (fresh_[rows[k]].id == id) return k;
    }
    return std::nullopt;
  };
  for (const NodeId id : stack.rows) {
    if (const auto at = row_position(id)) {
      for (; cursor <= *at; ++cursor) {
        const NodeId r = fresh_[rows[cursor]].id;
        if (!contains(order, r)) order.push_back(r);
      }
      cursor = std::max(cursor, *at + 1);
      continue;
    }
    const auto track = rt_.scroll_stage.growth.find(id);
    const bool keep = track != rt_.scroll_stage.growth.end() && track->second.current > kFolded &&
                      !drop_now && (!check_unseen || !unseen_last_.contains(id));
    if (keep) {
      stack.leaving.try_emplace(id, now + kDepartureHold);
      order.push_back(id);
    } else {
      if (track != rt_.scroll_stage.growth.end()) scroll::drop_growth(rt_, track);
      stack.leaving.erase(id);
    }
  }
  for (; cursor < rows.size(); ++cursor) {
    const NodeId r = fresh_[rows[cursor]].id;
    if (!contains(order, r)) order.push_back(r);
  }

  // A revealing list whose rows still move keeps them moving.
  auto row_moving = [&](NodeId id) {
    const auto t = rt_.scroll_stage.growth.find(id);
    return (t != rt_.scroll_stage.growth.end() && !t->second.settled()) ||
           stack.deferred.contains(id);
  };
  const bool any_moving =
      std::any_of(rows.begin(), rows.end(), [&](uint32_t r) { return row_moving(fresh_[r].id); });

  // Width: while it keeps changing, new targets wait.
  const bool quiet = unheld && !(revealing && any_moving);
  const std::array<float, 2> viewport{rt_.viewport[0], rt_.viewport[1]};
  const bool viewport_changed = instant || (carried && viewport != stack.viewport);
  stack.viewport = viewport;
  const float width = s.placed[2];
  if (!quiet && !reset && carried && !reduced) {
    if (std::fabs(width - stack.width) > kWidthChange) {
      stack.deferred_from = now + kHoldBack;
      stack.settle_until = now + kSettleWindow;
    }
  } else {
    stack.deferred_from = stack.settle_until = 0;
    stack.deferred.clear();
  }
  stack.width = width;
  std::erase_if(stack.deferred, [&](const auto& e) { return !row_position(e.first); });

  stack.row_gap = gap_y(record_.layout.slots.at(s.layout_slot).style);
  if (!rows.empty()) {
    stack.lead_inset = fresh_[rows.front()].placed[1] - s.placed[1];
    stack.trail_inset =
        s.placed[1] + s.placed[3] - (fresh_[rows.back()].placed[1] + fresh_[rows.back()].placed[3]);
  }

  Folds folds;
  for (const uint32_t ri : rows) {
    const Node& r = fresh_[ri];
    stack.leaving.erase(r.id);
    stack.offsets[r.id] = r.placed[1] - s.placed[1];
    float target = r.placed[3];
    const auto track_at = rt_.scroll_stage.growth.find(r.id);
    const bool moving = revealing && row_moving(r.id);
    const bool fresh = unheld_scroll && track_at == rt_.scroll_stage.growth.end();
    const bool snap_row = fresh || (unheld && !moving);
    const std::optional<KeptRow> kept = keep_check(ri, target);

    const bool grow_only = r.growth_flag_a != 0;
    const bool second = r.growth_flag_b != 0 && !grow_only;
    quon::motion::GrowTrack start;
    if (track_at == rt_.scroll_stage.growth.end()) {
      if (instant || !carried || r.quiet_enter != 0) {
        start = quon::motion::GrowTrack::make(target, 0);
      } else {
        start = quon::motion::GrowTrack::make(0, spring_duration);
        start.streaming = grow_only;
        start.scaled = second;
      }
    }
    quon::motion::GrowTrack& track = scroll::start_growth(rt_, r.id, start);
    track.set_kind(grow_only, second, override_of(commit::NodeCold::of(r.cold).growth_row));

    bool snap = false;
    if (viewport_changed && !grow_only) {
      snap =
          !carried || reset || snap_row || std::fabs(target - track.target) > kNoChange || reduced;
      if (!snap) continue;
    } else {
      snap = tx_.reset_motion || snap_row || first_ || !carried || reduced;
      if (!snap && grow_only && !rt_.apply_state.allow_shrink && now >= stack.settle_until)
        target = std::max(target, std::min(track.current, track.target));
    }
    if (snap) {
      track.current = track.target = target;
      track.velocity = 0;
      track.lift_present = false;
      track.ceiling_present = false;
      track.ceiling = 0;
      stack.deferred.erase(r.id);
      continue;
    }
    if (now < stack.deferred_from) {
      stack.deferred[r.id] = target;
      continue;
    }
    stack.deferred.erase(r.id);
    if (std::fabs(target - track.target) > kNoChange) track.min_duration = spring_duration;
    if (target > track.current + kNoChange && track.lift() > 0)
      folds.grow.emplace_back(ri, track.follow_present);
    const float before_target = track.target, before = track.current;
    track.retarget(target);
    if (kept && target < before_target - kNoChange && track.override_present &&
        track.current > target + kFolded) {
      // The row shortens at once under its kept anchor; the scroll offset follows below.
      folds.shrink.emplace_back(r.id, before - track.current);
      const float was = track.current;
      track.hide_above(kept->amount);
      apply::own(rt_).kept_paths[r.id] = kept->path;
      folds.total += was - track.current;
    }
  }
  fold_hold(si, folds);

  stack.grew = !stack.deferred.empty();
  stack.running = false;
  for (const NodeId id : order) {
    const auto t = rt_.scroll_stage.growth.find(id);
    if (t == rt_.scroll_stage.growth.end()) continue;
    if (t->second.target - t->second.current > kGrowSlack) stack.grew = true;
    if (!t->second.settled()) stack.running = true;
  }
  stack.running = stack.running || stack.grew;
  std::erase_if(stack.offsets, [&](const auto& e) {
    return !row_position(e.first) && !stack.leaving.contains(e.first);
  });
  stack.rows = std::move(order);
  scroll::put_stack(rt_, s.id, std::move(stack));
}

std::optional<Pass::KeptRow> Pass::keep_check(uint32_t ri, float target) {
  const LastFrame& frame = rt_.apply_state.last_frame;
  if (rt_.settle_state.keeps.empty() || frame.painted.size() != rt_.nodes.size() ||
      frame.kept.size() != rt_.nodes.size())
    return std::nullopt;
  const Node& r = fresh_[ri];
  const scroll::sticky::Keep* keep = nullptr;
  for (const scroll::sticky::Keep& k : rt_.settle_state.keeps) {
    if (k.sticky_path && k.sticky_path->size() > r.key_path.size() &&
        k.sticky_path->starts_with(r.key_path) && (*k.sticky_path)[r.key_path.size()] == '/') {
      keep = &k;
      break;
    }
  }
  if (!keep) return std::nullopt;
  std::optional<uint32_t> pinned;
  for (uint32_t j = ri + 1; j < live_ && in_subtree(ri, j); ++j) {
    if (fresh_[j].key_path == *keep->sticky_path) {
      pinned = j;
      break;
    }
  }
  if (!pinned) return std::nullopt;
  const Node& p = fresh_[*pinned];
  if (target > p.placed[1] + p.placed[3] - r.placed[1] + 0.5f) return std::nullopt;
  std::optional<uint32_t> at = old_index_of(p.id);
  if (!at && frame.record_ids.size() == rt_.nodes.size()) {
    const auto it = std::find(frame.record_ids.begin(), frame.record_ids.end(), p.id);
    if (it != frame.record_ids.end()) at = uint32_t(it - frame.record_ids.begin());
  }
  if (!at || !(frame.kept[*at] > 0.5f)) return std::nullopt;
  return KeptRow{*keep->sticky_path, frame.kept[*at]};
}

bool Pass::in_subtree(uint32_t root, uint32_t index) const {
  for (std::optional<uint32_t> a = index; a && *a >= root; a = fresh_[*a].parent) {
    if (*a == root) return true;
  }
  return false;
}

std::optional<uint32_t> Pass::scroll_container(uint32_t index) const {
  for (std::optional<uint32_t> a = fresh_[index].parent; a; a = fresh_[*a].parent) {
    const commit::NodeCold& c = cold(*a);
    if (c.scroll_viewport != 2 && c.scroll_mode != element::ScrollAxes::Horizontal) return a;
  }
  return std::nullopt;
}

void Pass::fold_hold(uint32_t si, const Folds& folds) {
  const std::optional<uint32_t> container = scroll_container(si);
  if (!container) return;
  const Node& c = fresh_[*container];
  const auto state_at = rt_.scroll_stage.scrolls.find(c.id);
  const scroll::ScrollState* state =
      state_at == rt_.scroll_stage.scrolls.end() ? nullptr : &state_at->second;

  // Only the nearest container moves, by what the rows lost above the kept anchors.
  if (state && folds.total > 0) scroll::scroll_back(rt_, c.id, folds.total);
  if (state && !folds.shrink.empty()) {
    double instant = 0;
    for (const auto& [id, drop] : folds.shrink)
      instant += drop;
    const double given = (state->target_y.value_or(state->offset_y) - state->offset_y) - instant;
    double remaining = 0;
    for (const auto& [id, drop] : folds.shrink) {
      if (const auto t = rt_.scroll_stage.growth.find(id); t != rt_.scroll_stage.growth.end())
        remaining += t->second.current - t->second.target;
    }
    if (remaining > 1 && given < remaining) {
      scroll::let_rows_follow(rt_, folds.shrink, float(1 - std::max(given, 0.0) / remaining));
    }
  }

  const LastFrame& frame = rt_.apply_state.last_frame;
  const bool rects = frame.painted.size() == rt_.nodes.size();
  for (const auto& [ri, hold] : folds.grow) {
    const bool held = state && state->hold;
    if (!held && !hold) continue;
    uint32_t end = ri + 1;
    while (end < live_ && in_subtree(ri, end))
      ++end;
    settle::drop_keeps_naming(rt_, c.key_path, std::span<const Node>(fresh_).first(end));
    const auto old_container = old_index_of(c.id);
    if (!held && rects && end < live_ && fresh_[end].key_path.starts_with(c.key_path)) {
      const auto old_next = old_index_of(fresh_[end].id);
      if (old_next && old_container) {
        // The first node after the growing row stays where it was drawn.
        scroll::sticky::Keep keep;
        keep.key = fresh_[end].key_path;
        keep.viewport = c.key_path;
        keep.dy = frame.painted[*old_next][1] - frame.painted[*old_container][1];
        settle::hold_drawn(rt_, std::move(keep));
      }
    }
    float rise = 0;
    const auto old_row = old_index_of(fresh_[ri].id);
    if (rects && old_row && old_container && *old_container < frame.scales.size() &&
        frame.scales[*old_container] > 1e-4f) {
      rise = std::max((frame.painted[*old_row][1] - frame.painted[*old_container][1]) /
                          frame.scales[*old_container],
                      0.0f);
    }
    scroll::ride_up(rt_, fresh_[ri].id, rise);
  }
}

bool Pass::scrolled_into(const std::string& viewport_path) const {
  for (const el::tx::ScrollReveal& q : tx_.reveals) {
    for (uint32_t i = 0; i < live_; ++i) {
      const Node& n = fresh_[i];
      if (!n.named(q.key)) continue;
      if (q.scope && n.parent && !in_scope(fresh_[*n.parent].key_path, *q.scope)) continue;
      // The request counts when the nearest vertical scroll viewport around the node is the
      // list's.
      for (std::optional<uint32_t> a = n.parent; a; a = fresh_[*a].parent) {
        const commit::NodeCold& c = cold(*a);
        if (c.scroll_viewport == 2 || c.scroll_mode == element::ScrollAxes::Horizontal) continue;
        if (fresh_[*a].key_path == viewport_path) return true;
        break;
      }
      break;
    }
  }
  return false;
}

bool Pass::in_scope(std::string_view path, std::string_view scope) {
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == scope) return true;
    start = end + 1;
  }
  return false;
}

void Pass::drop_unused_stacks() {
  // A stack whose element is in no table and none of whose folding rows is either: nothing can
  // come back to it, so its state and its rows' growth go.
  std::vector<NodeId> gone;
  scroll::drop_unused_stacks(rt_, gone);
  for (const NodeId row : gone) {
    scroll::drop_growth(rt_, row);
    apply::own(rt_).kept_paths.erase(row);
  }
  // A kept path whose row is gone and whose stack no longer lists it.
  if (!rt_.apply_state.kept_paths.empty()) {
    std::erase_if(apply::own(rt_).kept_paths, [&](const auto& e) {
      return !rt_.commit_state.id_index.contains(e.first) &&
             !rt_.scroll_stage.growth.contains(e.first);
    });
  }
}

}  // namespace quon::runtime::apply
