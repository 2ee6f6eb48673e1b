// Presence of new nodes in the motion scene: new and returning elements enter (animated, at
// rest or after a delay), staying ones keep their transition, and content mounted outside its
// scroll viewport enters without animation since nobody would see it fade in.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/virtual_list.h"
#include "quon/element/visual.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/table_upkeep.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/installed.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::apply {
namespace {

std::array<float, 4> edges(const Node& n) {
  return {n.placed[0], n.placed[1], n.placed[0] + n.placed[2], n.placed[1] + n.placed[3]};
}

bool overlaps(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

}  // namespace

void Pass::mark_unseen_new() {
  const std::vector<Node>& old = rt_.nodes;
  // The marks the last paint left describe the table it drew.
  const std::vector<uint8_t>& marks = rt_.paint_state.on_screen;
  if (old.empty() || !rt_.paint_state.painted || marks.size() != old.size()) return;
  if (std::all_of(marks.begin(), marks.end(), [](uint8_t m) { return m != 0; })) return;
  std::vector<uint8_t> drawn = marks;
  for (size_t i = old.size(); i-- > 0;) {
    if (drawn[i] != 0 && old[i].parent) drawn.at(*old[i].parent) = 1;
  }
  bool any = false;
  for (size_t i = 0; i < old.size() && !any; ++i)
    any = drawn[i] == 0 && rt_.commit_state.id_index.contains(old[i].id);
  if (!any) return;

  const UnseenReach window{{0, 0, rt_.viewport[0], rt_.viewport[1]}, {0, 0}, {0, 0}};
  // What each visited node hands on and its retained index: only visited nodes' entries are
  // read, so the kept storage is not cleared.
  std::vector<UnseenReach>& reach = scratch_.unseen_reach;
  std::vector<std::optional<uint32_t>>& matched = scratch_.unseen_matched;
  reach.resize(live_);
  matched.resize(live_);
  std::vector<uint8_t>& visible = scratch_.unseen_visible;
  visible.assign(live_, 0);
  // A clean piece's marks are read by nobody: its nodes skip the per-node step and their
  // descendants lie inside it. What it hands out is its parent's visibility, which it cannot
  // change once the parent is visible by itself; such a piece is stepped over.
  std::vector<CleanSpan>& skips = scratch_.unseen_skips;
  skips.clear();
  std::span<const CleanPiece> pieces = scratch_.clean_pieces;
  if (!rt_.apply_state.unseen_skips) pieces = {};
  uint32_t cursor = 0;
  for (uint32_t i = 0; i < live_; ++i) {
    while (!pieces.empty() && pieces.front().span.new_start < i)
      pieces = pieces.subspan(1);
    if (!pieces.empty() && pieces.front().span.new_start == i) {
      const CleanPiece& piece = pieces.front();
      if (piece.parent == quon::motion::kNone || visible[piece.parent] != 0) {
        skips.push_back(piece.span);
        cursor = piece.span.old_start + piece.span.len;
        apply::own(rt_).apply_counts.unseen_skipped += piece.span.len;
        i += piece.span.len - 1;
        continue;
      }
    }
    const Node& n = fresh_[i];
    // While both tables run in the same order the next retained record is the one.
    if (cursor < old.size() && old[cursor].id == n.id) {
      matched[i] = cursor++;
    } else {
      matched[i] = old_index_of(n.id);
      if (matched[i]) cursor = *matched[i] + 1;
    }
    const commit::NodeCold& c = cold(i);
    UnseenReach in = window;
    if (n.parent && *n.parent < i && !c.anchor) {
      in = reach[*n.parent];
    } else if (n.parent && *n.parent >= i) {
      visible[i] = 1;
    }
    std::array<float, 4> extent = edges(n);
    extent[0] -= in.high[0];
    extent[1] -= in.high[1];
    extent[2] -= in.low[0];
    extent[3] -= in.low[1];
    if (matched[i]) {
      const auto was = edges(old[*matched[i]]);
      if (was[2] > was[0] && was[3] > was[1]) {
        extent = {std::fmin(extent[0], was[0]), std::fmin(extent[1], was[1]),
                  std::fmax(extent[2], was[2]), std::fmax(extent[3], was[3])};
      }
    }
    const std::array<float, 4> grown{in.clip[0] - 32, in.clip[1] - 32, in.clip[2] + 32,
                                     in.clip[3] + 32};
    if (overlaps(extent, grown)) visible[i] = 1;

    UnseenReach out = in;
    const bool scrolls = c.scroll_viewport != 2;
    if ((n.visual && n.visual->clip) || scrolls) {
      out.clip = {std::fmax(in.clip[0], extent[0]), std::fmax(in.clip[1], extent[1]),
                  std::fmin(in.clip[2], extent[2]), std::fmin(in.clip[3], extent[3])};
    }
    const auto state =
        scrolls ? rt_.scroll_stage.scrolls.find(n.id) : rt_.scroll_stage.scrolls.end();
    if (state != rt_.scroll_stage.scrolls.end()) {
      // How far the direct children reach past the viewport's right and bottom edges.
      float over_x = 0, over_y = 0;
      for (uint32_t j = i + 1; j < live_; ++j) {
        const std::optional<uint32_t> p = fresh_[j].parent;
        if (!p || *p < i) break;
        if (*p != i) continue;
        const auto e = edges(fresh_[j]);
        over_x = std::fmax(over_x, e[2] - edges(n)[2]);
        over_y = std::fmax(over_y, e[3] - edges(n)[3]);
      }
      if (c.scroll_mode == element::ScrollAxes::Vertical) over_x = 0;
      if (c.scroll_mode == element::ScrollAxes::Horizontal) over_y = 0;
      const float at[2] = {float(state->second.offset_x), float(state->second.offset_y)};
      const float over[2] = {over_x, over_y};
      for (int a = 0; a < 2; ++a) {
        const float clamped = std::clamp(at[a], 0.0f, over[a]);
        out.low[a] += std::fmin(at[a], clamped);
        out.high[a] += std::fmax(at[a], clamped);
      }
    }
    reach[i] = out;
  }
  // The stepped-over nodes stay visible and seen: their marks are not read.
  std::span<const CleanSpan> back = skips;
  for (uint32_t i = live_; i-- > 0;) {
    if (!back.empty() && i + 1 == back.back().new_start + back.back().len) {
      i = back.back().new_start;
      back = back.first(back.size() - 1);
      continue;
    }
    if (visible[i] != 0 && fresh_[i].parent) visible[*fresh_[i].parent] = 1;
  }
  std::vector<uint8_t>& unseen = scratch_.unseen;
  unseen.assign(live_, 0);
  std::span<const CleanSpan> ahead = skips;
  for (uint32_t i = 0; i < live_; ++i) {
    if (!ahead.empty() && i == ahead.front().new_start) {
      i += ahead.front().len - 1;
      ahead = ahead.subspan(1);
      continue;
    }
    if (visible[i] != 0) continue;
    const std::optional<uint32_t> p = fresh_[i].parent;
    if (matched[i]) {
      unseen[i] = drawn[*matched[i]] == 0 ? 1 : 0;
    } else {
      unseen[i] = p && *p < i && unseen[*p] != 0 ? 1 : 0;
    }
  }
}

Presence Pass::presence(uint32_t i) {
  Node& n = fresh_[i];
  quon::motion::Scene& scene = rt_.scene;
  const commit::NodeCold& c = cold(i);
  Presence at;
  const auto phase = scene.phase(n.id, n.scene_slot);
  at.contained = phase.has_value();
  at.leaving = phase && phase->first == quon::motion::Presence::Leaving;
  const bool entering = at.leaving || !at.contained;
  const bool parent_still = no_motion_ || (n.parent && fresh_[*n.parent].no_motion != 0);

  if (!parent_still && !entering) replay_revealed_row(i);
  if (c.match_id.id) scratch_.matched_names.push_back({c.match_id.id, i, entering});

  if (entering) {
    quon::motion::InsertSpec spec;
    if (n.parent) spec.parent = fresh_[*n.parent].id;
    spec.rect = scene_frame(fresh_, i);
    // A returning node re-enters from where its frame was heading, not from its new frame.
    if (at.leaving) {
      if (const auto heading =
              scene.store().target<quon::motion::Rect>(n.id, quon::motion::prop::FRAME))
        spec.rect = *heading;
    }
    spec.radii = n.radii;
    spec.transition = c.transition.value_or(default_transition());
    spec.opacity = n.opacity;
    if (!at.contained) mark(scratch_.inserted, i) = 1;

    const bool managed = n.layout_kind == 1 || parent_is_stack(i);
    const bool parent_inserted =
        n.parent && scratch_.inserted.size() == live_ && scratch_.inserted[*n.parent] != 0;
    bool follows = false;
    if (managed || (n.layout_kind == 2 && parent_inserted)) {
      const bool plain =
          !c.transition || (is_identity(c.transition->enter) && !c.transition->enter.mask_edge);
      follows = plain && !at.leaving && !rt_.host_state.reduced_motion;
    }
    bool animate = true;
    if (parent_still || follows || n.quiet_enter != 0) {
      animate = false;
    } else if (scratch_.unseen.size() == live_ && scratch_.unseen[i] != 0) {
      animate = bool(c.match_id.id);
    }
    const float delay = n.visual ? std::fmax(n.visual->enter_delay, 0.0f) : 0.0f;
    scene.insert_delayed(n.id, spec, animate, delay);
    // Paint lands the entering transition of a child it finds out of sight.
    if (animate && n.key && n.parent) {
      paint::note_unseen_entry(rt_, fresh_[*n.parent].key_path, *n.key);
    }
  } else if (tx_.reset_motion) {
    scene.land_waiting(n.id);
  }
  scene.set_ride_trailing(n.id, n.ride_trailing != 0);
  return at;
}

void Pass::replay_revealed_row(uint32_t i) {
  const Node& n = fresh_[i];
  if (unseen_last_.empty() || !n.parent || !unseen_last_.contains(n.id)) return;
  const std::string& list_path = fresh_[*n.parent].key_path;
  const auto list = rt_.commit_state.virtual_lists.find(list_path);
  if (list == rt_.commit_state.virtual_lists.end() || !live_rows(&list->second)) return;
  const std::string_view path = n.key_path;
  if (path.size() <= list_path.size() + 1 || !path.starts_with(list_path) ||
      path[list_path.size()] != '/')
    return;
  commit::remount_row(rt_, list_path, path.substr(list_path.size() + 1));
  rt_.scene.reenter(n.id);
}

}  // namespace quon::runtime::apply
