// The back half of a commit: relates the new node list to the retained table by NodeId alone,
// brings the runtime's per-element state up to date in a fixed order of steps, retires the old
// table and installs the new one.
#include <algorithm>
#include <cmath>
#include <utility>

#include "quon/runtime/apply/apply.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit_record.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/memo_reuse.h"
#include "quon/runtime/commit/table_upkeep.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_requests.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/menus/popup_menu.h"
#include "quon/runtime/motion/tracks.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/growth.h"
#include "quon/runtime/scroll/upkeep.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/settle/surface.h"
#include "quon/runtime/tables.h"

namespace quon::runtime::apply {

void run(Core& rt, commit::CommitRecord record, const Tx& tx) {
  Pass(rt, record, tx).run();
}

void release_on_course(Core& rt) {
  apply::own(rt).keep_on_course = false;
}

quon::motion::Transition default_transition() {
  quon::motion::Transition t;
  t.enter_duration = 0.3f;
  t.enter_bounce = 0;
  t.exit_duration = 0.24f;
  t.exit_bounce = 0;
  t.enter.opacity = 0;
  t.exit.opacity = 0;
  t.quiet_exit = 1;  // a fading-out element takes no input
  return t;
}

bool is_identity(const quon::motion::TransitionPart& p) {
  return p.opacity == 1.0f && p.scale == 1.0f && p.scale_origin[0] == 0.5f &&
         p.scale_origin[1] == 0.5f && p.offset[0] == 0 && p.offset[1] == 0 && p.offset[2] == 0 &&
         p.offset[3] == 0 && p.blur == 0 && p.level == 1.0f && !p.deep_scale;
}

bool is_instant(SpringPair s) {
  return s[0] == 0.000001f && s[1] == 0.0f;
}

quon::motion::Anim spring_anim(SpringPair s) {
  quon::motion::Anim a;
  if (!is_instant(s)) a.curve = quon::motion::Curve::spring(quon::motion::Spring::make(s[0], s[1]));
  return a;
}

quon::motion::Rect placed_rect(const Node& n) {
  return {n.placed[0], n.placed[1], n.placed[2], n.placed[3]};
}

quon::motion::Rect scene_frame(std::span<const Node> nodes, uint32_t index) {
  quon::motion::Rect r = placed_rect(nodes[index]);
  if (const auto p = nodes[index].parent) {
    r.x -= nodes[*p].placed[0];
    r.y -= nodes[*p].placed[1];
  }
  return r;
}

Pass::Pass(Core& rt, commit::CommitRecord& record, const Tx& tx)
    : rt_(rt), record_(record), tx_(tx), fresh_(record.nodes), live_(record.nodes.size()) {}

void Pass::run() {
  start_timing();
  scratch_ = std::exchange(apply::own(rt_).apply_scratch, {});
  for (auto* marks : {&scratch_.inserted, &scratch_.shift_marks, &scratch_.unseen})
    marks->clear();
  scratch_.first_row.clear();
  scratch_.frame_shift.clear();
  scratch_.matched_names.clear();
  scratch_.settled.clear();
  take_reported();
  find_moved_spans();
  decide_focus();
  if (tx_.reset_motion) settle::drop_text_flights(rt_);
  unmount_rows();
  // The mounted-row sets of virtual lists are rebuilt here once the runtime keeps them.
  inherit_quiet_enter();
  first_ = rt_.apply_state.commit_count == 0;
  ++apply::own(rt_).commit_count;
  decide_motion();
  fit_window();
  mark_old_unseen();
  growing_stacks();
  node_clocks();
  collect_settled();

  fast_ok_ = !first_ && !reduced_changed_ && !tx_.reset_motion && !concealed_ &&
             rt_.scene.trace() == nullptr;
  ApplyCounts& counts = apply::own(rt_).apply_counts;
  counts.full_steps = counts.skipped = counts.spanned = 0;
  counts.id_map_builds = 0;
  counts.kept_scene_slots = 0;
  counts.unseen_skipped = 0;
  counts.summary_skipped = 0;
  counts.moved_checked = 0;
  counts.unread = 0;
  find_clean_spans();
  // After the clean spans, which it steps over where no mark that is read depends on them.
  mark_unseen_new();
  counts.clean_spans.assign(rt_.apply_state.clean_spans.begin(), rt_.apply_state.clean_spans.end());
  for (uint32_t i = 0; i < live_; ++i) {
    if (const auto span = clean_span_at(i)) {
      cursor_ = span->old_start + span->len;
      counts.spanned += span->len;
      i += span->len - 1;
      continue;
    }
    const std::optional<uint32_t> old_index = find_old(fresh_[i].id);
    if (fast_path_open() && unchanged(i, old_index)) {
      ++counts.skipped;
      continue;
    }
    ++counts.full_steps;
    const Presence at = presence(i);
    if (at.contained) layout_motion(i, at);
    properties(i, at, old_index);
    reveal(i, at);
  }
  match_elements();
  land_flight_arrivals();
  scroll_states();
  carry_bindings();
  retire_old_nodes();
  leaving_clocks();
  install();
  drop_unused_stacks();
  scroll::record_riding_rows(rt_);
  after_install();
  trim_arrivals();
  // A table that is one depth-first walk, with no leaving records after it and nothing regrouped
  // or painted apart, paints in table order.
  if (rt_.apply_state.moved_skips && rt_.nodes.size() == rt_.commit_state.live_nodes &&
      !rt_.paint_state.layered_children && !rt_.paint_state.any_raised &&
      rt_.settle_state.flying.empty()) {
    rt_.child_order.clear();
  } else {
    build_child_order(rt_);
  }
  sync_live(rt_, rt_.apply_state.moved_skips ? &rt_.apply_state.summary : nullptr);
  focus_after_commit();
  loop_tracks();
  finish();
}

void Pass::start_timing() {
  if (!rt_.turn_state.tracker) return;
  started_ = std::chrono::steady_clock::now();
}

void Pass::take_reported() {
  commit::note_reported(rt_, record_.reported);
  if (record_.reported.reduced_motion == rt_.host_state.reduced_motion) return;
  reduced_changed_ = true;
  host::set_reported_reduced_motion(rt_, record_.reported.reduced_motion);
  rt_.scene.set_reduced_motion(rt_.host_state.reduced_motion);
}

void Pass::unmount_rows() {
  if (rt_.commit_state.unmounted_rows.empty()) return;
  std::vector<uint8_t>& gone = scratch_.unmounted;
  gone.assign(rt_.nodes.size(), 0);
  for (uint32_t i = 0; i < rt_.nodes.size(); ++i) {
    const Node& n = rt_.nodes[i];
    const bool under = n.parent && gone.at(*n.parent) != 0;
    if (!under && !rt_.commit_state.unmounted_rows.contains(n.key_path)) continue;
    gone[i] = 1;
    rt_.scene.unmount(n.id);
    scroll::drop_growth(rt_, n.id);
  }
  // Rows that are no longer in the retained table are reached through their ids.
  for (const std::string& key : rt_.commit_state.unmounted_rows) {
    if (const auto it = rt_.path_ids.path_ids.find(key); it != rt_.path_ids.path_ids.end()) {
      rt_.scene.unmount(it->second);
      scroll::drop_growth(rt_, it->second);
    }
  }
}

void Pass::find_moved_spans() {
  old_summary_ = rt_.apply_state.summary;
  moved_.clear();
  moved_valid_ = rt_.apply_state.moved_skips;
  for (const commit::memo_reuse::ReusedSpan& r : record_.reused) {
    if ((r.flags & commit::memo_reuse::kMovedOut) == 0 || r.len == 0) continue;
    const bool apart = moved_.empty() || moved_.back().start + moved_.back().len <= r.new_start;
    if (!apart || r.new_start + r.len > live_ || r.old_start + r.len > rt_.nodes.size()) {
      moved_valid_ = false;
      break;
    }
    moved_.push_back({uint32_t(r.new_start), uint32_t(r.old_start), uint32_t(r.len),
                      (r.flags & commit::memo_reuse::kFromMemo) != 0});
  }
  if (!moved_valid_) moved_.clear();
  std::vector<CleanSpan>& by_old = scratch_.moved_old;
  by_old.clear();
  for (const MovedSpan& s : moved_)
    by_old.push_back({s.start, s.old_start, s.len});
  const auto by_start = [](const CleanSpan& a, const CleanSpan& b) {
    return a.old_start < b.old_start;
  };
  // Mostly in order already: memo hits keep their rows' order.
  if (!std::is_sorted(by_old.begin(), by_old.end(), by_start))
    std::sort(by_old.begin(), by_old.end(), by_start);
  // Where the noted records that moved now stand.
  moved_noted_.clear();
  std::span<const CleanSpan> ahead = by_old;
  for (const uint32_t j : old_summary_.noted) {
    while (!ahead.empty() && ahead.front().old_start + ahead.front().len <= j)
      ahead = ahead.subspan(1);
    if (!ahead.empty() && ahead.front().old_start <= j)
      moved_noted_.push_back(ahead.front().new_start + (j - ahead.front().old_start));
  }
  if (!std::is_sorted(moved_noted_.begin(), moved_noted_.end()))
    std::sort(moved_noted_.begin(), moved_noted_.end());
}

void Pass::inherit_quiet_enter() {
  // Whether the record took the mark; its own is read only under a parent that has one.
  const auto inherit = [&](uint32_t i) {
    Node& n = fresh_[i];
    if (!n.parent) return false;
    const Node& p = fresh_.at(*n.parent);
    if (p.quiet_enter == 0 || n.quiet_enter != 0 || rt_.scene.contains(p.id)) return false;
    n.quiet_enter = 1;
    quiet_marked_ = true;
    return true;
  };
  // Rows a virtual list mounts take their mark in the front half, also inside moved records.
  const bool rows =
      !rt_.commit_state.virtual_lists.empty() || !rt_.commit_state.unmounted_rows.empty();
  if (rows || !skips(old_summary_.quiet_enter_used)) {
    for (uint32_t i = 0; i < fresh_.size(); ++i)
      inherit(i);
    return;
  }
  // No moved record carries the mark: inside a moved subtree it passes on only from its first
  // record, which takes it from outside.
  uint32_t i = 0;
  for (const MovedSpan& s : moved_) {
    for (; i < s.start; ++i)
      inherit(i);
    const bool walk = inherit(i) || !s.subtree;
    for (++i; walk && i < s.start + s.len; ++i)
      inherit(i);
    i = s.start + s.len;
  }
  for (; i < fresh_.size(); ++i)
    inherit(i);
}

void Pass::decide_motion() {
  // A secure field that showed its text in the clear and now hides it: the commit jumps, so
  // that nothing animates out of the revealed text.
  NodeSet revealed;
  const auto reveals = [&](const Node& n) {
    if (n.input && n.input->edit.secure && n.input->edit.revealed) revealed.insert(n.id);
  };
  // The retained table's summary notes each of its records that holds an input.
  if (rt_.apply_state.moved_skips && !old_summary_.many_noted) {
    for (const uint32_t i : old_summary_.noted)
      if (old_summary_.inputs_used && i < rt_.nodes.size()) reveals(rt_.nodes[i]);
  } else {
    for (const Node& n : rt_.nodes)
      reveals(n);
  }
  std::vector<uint8_t>& flags = scratch_.concealed;
  flags.assign(live_, 0);
  bool concealed = false;
  if (!revealed.empty()) {
    for (uint32_t i = 0; i < live_; ++i) {
      const Node& n = fresh_[i];
      if (!revealed.contains(n.id) || !n.input || !n.input->edit.masked()) continue;
      concealed = true;
      for (std::optional<uint32_t> a = i; a && flags.at(*a) == 0; a = fresh_[*a].parent)
        flags[*a] = 1;
    }
  }

  concealed_ = concealed;
  no_motion_ = first_ || tx_.jump || concealed;
  if (first_ || tx_.jump) {
    if (!first_) apply::own(rt_).frame_flags |= frame::Flag::LaterJump;
    apply::own(rt_).keep_on_course = !first_ && !tx_.reset_motion && !concealed;
  } else {
    apply::own(rt_).keep_on_course = false;
  }
  rt_.scene.set_same_target_check(rt_.apply_state.keep_on_course);
}

void Pass::fit_window() {
  WindowFit& fit = apply::own(rt_).window_fit;
  if (!fit.follows_content || fresh_.empty()) return;
  const float scale = rt_.scale;
  const float height = std::fmax(std::ceil(fresh_[0].placed[3] * scale - 0.001f) / scale, 1.0f);
  const float against = fit.pending_height.value_or(rt_.viewport[1]);
  if (height == against) return;
  fit.pending_height = height;
  const bool animate = !first_ && !tx_.jump && !rt_.host_state.reduced_motion && !tx_.still_window;
  WindowFit::Resize resize{rt_.viewport[0], height, std::nullopt};
  if (animate) resize.spring = tx_.spring.value_or(SpringPair{0.3f, 0.0f});
  fit.resize = resize;
}

void Pass::mark_old_unseen() {
  std::vector<uint8_t>& unseen = scratch_.old_unseen;
  unseen.clear();
  unseen_last_.clear();
  const std::vector<Node>& old = rt_.nodes;
  // A moved record is in the new list by its id, and one whose new counterpart sits at the same
  // place needs no lookup.
  std::span<const CleanSpan> ahead = scratch_.moved_old;
  all_stay_ = true;
  for (size_t i = 0; i < old.size() && all_stay_; ++i) {
    while (!ahead.empty() && ahead.front().old_start + ahead.front().len <= i)
      ahead = ahead.subspan(1);
    if (!ahead.empty() && ahead.front().old_start <= i) {
      i = ahead.front().old_start + ahead.front().len - 1;
      continue;
    }
    all_stay_ =
        (i < live_ && fresh_[i].id == old[i].id) || rt_.commit_state.id_index.contains(old[i].id);
  }
  const auto& lists = rt_.commit_state.virtual_lists;
  const bool replaced = std::any_of(lists.begin(), lists.end(),
                                    [](const auto& e) { return replaced_rows(e.second); });
  if (all_stay_ && !replaced) return;
  // Off screen or drawn all but transparent in the last frame.
  const std::vector<bool> instant = motion::tracks::instant_table(rt_);
  if (instant.empty()) return;
  unseen.assign(instant.begin(), instant.end());
  if (lists.empty()) return;
  for (size_t i = 0; i < old.size(); ++i) {
    if (unseen[i] != 0) unseen_last_.insert(old[i].id);
  }
}

void Pass::install() {
  rt_.spare_nodes.clear();
  rt_.spare_nodes = std::move(rt_.nodes);
  rt_.spare_nodes.clear();
  rt_.nodes = std::move(fresh_);
  // A slot the scene held for its node when the clean spans were found holds it still unless
  // something was removed since: the lookup would answer the slot the record names. The clean
  // spans wrote the ids of the held pieces, whose records need not be read here.
  std::span<const CleanSpan> held = scratch_.held_slots;
  if (rt_.scene.removals() != held_at_) held = {};
  std::vector<NodeId>& ids = scratch_.fresh_ids;
  std::vector<uint32_t>& slots = scratch_.fresh_slots;
  std::vector<uint32_t>& parents = scratch_.fresh_parents;
  ids.resize(rt_.nodes.size());
  slots.resize(rt_.nodes.size());
  parents.resize(rt_.nodes.size());
  for (uint32_t i = 0; i < rt_.nodes.size(); ++i) {
    if (!held.empty() && i == held.front().new_start) {
      i += held.front().len - 1;
      apply::own(rt_).apply_counts.kept_scene_slots += held.front().len;
      held = held.subspan(1);
      continue;
    }
    Node& n = rt_.nodes[i];
    ids[i] = n.id;
    n.scene_slot = rt_.scene.slot(n.id, n.scene_slot).value_or(quon::motion::kNone);
    slots[i] = n.scene_slot;
    parents[i] = n.parent.value_or(quon::motion::kNone);
  }
  rt_.memo.commit_flattened(ids, live_, std::move(record_.memo_entries), std::move(record_.reused),
                            std::move(record_.matches));
  // The next commit reads them as the retained table's; the storage they replace is reused.
  std::swap(apply::own(rt_).table_ids, ids);
  std::swap(apply::own(rt_).table_slots, slots);
  std::swap(apply::own(rt_).table_parents, parents);
  apply::own(rt_).apply_scratch = std::move(scratch_);
}

void Pass::finish() {
  // Only the new nodes own layout slots; a leaving node's slot may already serve another node.
  commit::SlotId none = commit::kNoSlot;
  record_.layout.compact(none, std::span<Node>(rt_.nodes).first(live_));
  rt_.layout = std::move(record_.layout);
  apply::own(rt_).applied_scale = rt_.scale;
  if (rt_.text) rt_.text->end_commit();
  rt_.scene.set_same_target_check(false);
  apply::own(rt_).clean_spans.clear();
  apply::own(rt_).image_changed.clear();
  ++rt_.generation;
  apply::own(rt_).table_stamp = {rt_.generation, rt_.nodes.size()};
  apply::own(rt_).group_rest_marks = group_rest_set_;
  if (started_) {
    const auto elapsed = std::chrono::steady_clock::now() - *started_;
    apply::own(rt_).apply_ms = std::chrono::duration<double, std::milli>(elapsed).count();
  }
}

bool Pass::parent_is_stack(uint32_t index) const {
  const auto p = fresh_[index].parent;
  return p && commit::NodeCold::of(fresh_[*p].cold).growth.has_value();
}

bool Pass::on_arrivals(NodeId id) const {
  return std::any_of(rt_.apply_state.arrivals.begin(), rt_.apply_state.arrivals.end(),
                     [id](const Arrival& a) { return a.id == id; });
}

bool Pass::has_binding(uint32_t index, uint8_t kind) const {
  const auto& b = cold(index).bindings;
  return std::any_of(b.begin(), b.end(),
                     [kind](const commit::LiveBinding& l) { return l.kind == kind; });
}

SpringPair Pass::node_spring(uint32_t index) const {
  return tx_.spring.value_or(fresh_[index].spring);
}

std::optional<uint32_t> Pass::old_index_of(NodeId id) {
  if (!old_by_id_) {
    ++apply::own(rt_).apply_counts.id_map_builds;
    old_by_id_.emplace();
    old_by_id_->reserve(rt_.nodes.size());
    for (uint32_t i = 0; i < rt_.nodes.size(); ++i)
      old_by_id_->emplace(rt_.nodes[i].id, i);
  }
  const auto it = old_by_id_->find(id);
  if (it == old_by_id_->end()) return std::nullopt;
  return it->second;
}

uint8_t& Pass::mark(std::vector<uint8_t>& marks, uint32_t index) {
  if (marks.size() != live_) marks.assign(live_, 0);
  return marks[index];
}

}  // namespace quon::runtime::apply
