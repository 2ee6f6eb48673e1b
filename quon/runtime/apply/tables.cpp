// The runtime's per-element tables around the installed node table: scroll states for the new
// viewports, the summary flags the frame turn and paint read, and the clean-up of state no node
// uses any more.
#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/prune.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::apply {

namespace {

// A viewport the commit resets: offsets, extents, motion and the tail alignment are cleared and
// the slack lands.
void reset(scroll::ScrollState& s, std::array<float, 2> window) {
  s.offset_y = s.max_y = 0;
  s.velocity_y = 0;
  s.glide_y.reset();
  s.target_y.reset();
  s.offset_x = s.max_x = s.target_x = 0;
  s.velocity_x = 0;
  s.glide_x.reset();
  s.tail_aligned = false;
  s.moving = false;
  s.slack = scroll::scroll_bottom::Slack::landed(window);
}

}  // namespace

void Pass::scroll_states() {
  const std::array<float, 2> size{rt_.viewport[0], rt_.viewport[1]};
  each_counted(old_summary_.viewports_used, uint32_t(live_), [&](uint32_t i) {
    const Node& n = fresh_[i];
    const uint8_t mode = cold(i).scroll_viewport;
    if (mode == 2) return;
    const bool sticks = (mode & 1) != 0;
    auto [it, fresh] = scroll::own(rt_).scrolls.try_emplace(n.id);
    scroll::ScrollState& s = it->second;
    s.reveal_margin = cold(i).reveal_margin;
    if (fresh) {
      s.pinned = sticks;
      s.slack = scroll::scroll_bottom::Slack::landed(size);
    }
    if (i < scratch_.concealed.size() && scratch_.concealed[i] != 0) {
      // A secret was just hidden inside: nothing may stay scrolled to where it showed.
      reset(s, size);
      s.pinned = false;
    }
    if (tx_.reset_motion && sticks) {
      s.pinned = true;
      s.velocity_y = 0;
    }
    if (tx_.jump || tx_.reset_motion || s.slack.window != size)
      s.slack = scroll::scroll_bottom::Slack::landed(size);
    if (sticks && tx_.pin_scroll && !tx_.jump) s.slack.unsettled = true;
  });
}

Summary summarize(std::span<const Node> nodes) {
  Summary s;
  for (uint32_t i = 0; i < nodes.size(); ++i)
    note(s, nodes[i], i);
  return s;
}

void note(Summary& s, const Node& n, uint32_t index) {
  bool hit = false;
  const auto set = [&hit](bool& flag) { flag = hit = true; };
  if (n.dims_children) set(s.fading_groups_used);
  if (n.cache_root) set(s.layer_caches_used);
  const commit::NodeCold& c = commit::NodeCold::of(n.cold);
  if (c.aspect_from_pixels.flag != 0) set(s.pixel_aspect_used);
  if (c.sticky && std::any_of(c.sticky->begin(), c.sticky->end(), [](const auto& spec) {
        return spec.mode != scroll::sticky::Mode::None;
      }))
    set(s.sticky_used);
  if (c.looping) set(s.loops_used);
  if (n.handlers && (n.handlers->on_layout || n.handlers->on_layout_tx)) set(s.handler_slots_used);
  if (n.handlers && n.handlers->live_rect) set(s.live_rects_used);
  if (n.focus_spec && std::any_of(n.focus_spec->keys.begin(), n.focus_spec->keys.end(),
                                  [](const auto& k) { return bool(k); }))
    set(s.focus_handler_used);
  if (n.raised) set(s.raised_used);
  if (n.time_scale != 1.0f) set(s.own_clocks_used);
  if (c.growth) set(s.growth_used);
  if (c.scroll_viewport != 2) set(s.viewports_used);
  if (!c.bindings.empty()) set(s.bindings_used);
  if (!c.bindings.empty() || (n.text && n.text->live) ||
      (n.visual && n.visual->pixels && n.visual->pixels->source))
    set(s.sources_used);
  if (n.quiet_enter != 0) set(s.quiet_enter_used);
  if (n.dismiss || (n.handlers && n.handlers->dismiss)) set(s.dismiss_used);
  if (n.input) set(s.inputs_used);
  if (c.match_id.id) set(s.matches_used);
  if (!hit || s.many_noted) return;
  if (s.noted.size() == Summary::kNoted) {
    s.noted.clear();
    s.many_noted = true;
    return;
  }
  s.noted.push_back(index);
}

void Pass::after_install() {
  // A moved record looks as it did: only those the last summary noted can set a flag. Its
  // quiet-enter mark alone may be new, where a virtual list mounts rows or a parent passed it on.
  const bool marks = quiet_marked_ || !rt_.commit_state.virtual_lists.empty() ||
                     !rt_.commit_state.unmounted_rows.empty();
  if (moved_valid_ && !old_summary_.many_noted && !marks) {
    Summary s;
    uint64_t seen = 0;
    each_changed(
        uint32_t(rt_.nodes.size()),
        [&](uint32_t i) {
          note(s, rt_.nodes[i], i);
          ++seen;
        },
        true);
    apply::own(rt_).summary = std::move(s);
    apply::own(rt_).apply_counts.summary_skipped = rt_.nodes.size() - seen;
  } else {
    apply::own(rt_).summary = summarize(rt_.nodes);
  }
  // Layer caches live only while some node asks for one, and only for nodes still in the scene.
  if (rt_.apply_state.summary.layer_caches_used) {
    std::erase_if(paint::own(rt_).node_caches,
                  [&](const auto& e) { return !rt_.scene.contains(e.first); });
    std::erase_if(paint::own(rt_).retained_layers,
                  [&](const auto& e) { return !rt_.scene.contains(e.first); });
  } else {
    paint::own(rt_).node_caches.clear();
    paint::own(rt_).retained_layers.clear();
  }
  settle::own(rt_).rect_watchers =
      rt_.apply_state.summary.handler_slots_used || rt_.apply_state.summary.live_rects_used;
  // The last paint's on-screen marks described the old table.
  paint::own(rt_).painted = false;
  scroll::prune::retain_keyed_state(commit::own(rt_).virtual_lists, rt_.nodes);
  if (rt_.path_ids.path_ids.size() > rt_.commit_state.id_index.size()) forget_stale_paths();
}

void Pass::forget_stale_paths() {
  auto held = [&](NodeId id) {
    return rt_.commit_state.id_index.contains(id) ||
           (!rt_.scroll_stage.scrolls.empty() && rt_.scroll_stage.scrolls.contains(id)) ||
           (!rt_.scroll_stage.stacks.empty() && rt_.scroll_stage.stacks.contains(id)) ||
           (!rt_.settle_state.growth.empty() && rt_.settle_state.growth.contains(id)) ||
           (!rt_.scroll_stage.reveals.empty() && rt_.scroll_stage.reveals.contains(id));
  };
  std::erase_if(rt_.path_ids.path_ids, [&](const auto& e) { return !held(e.second); });
}

}  // namespace quon::runtime::apply
