// The runtime's per-element tables around the installed node table: scroll states for the new
// viewports, the summary flags the frame turn and paint read, and the clean-up of state no node
// uses any more.
#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "quon/runtime/apply/apply.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/paint/installed.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/upkeep.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/settle/upkeep.h"

namespace quon::runtime::apply {

void Pass::scroll_states() {
  const std::array<float, 2> size{rt_.viewport[0], rt_.viewport[1]};
  each_counted(old_summary_.viewports_used, uint32_t(live_), [&](uint32_t i) {
    const Node& n = fresh_[i];
    const uint8_t mode = cold(i).scroll_viewport;
    if (mode == 2) return;
    scroll::commit_viewport(
        rt_, n.id,
        {.window = size,
         .reveal_margin = cold(i).reveal_margin,
         .sticks = (mode & 1) != 0,
         .concealed = i < scratch_.concealed.size() && scratch_.concealed[i] != 0,
         .reset_motion = tx_.reset_motion,
         .jump = tx_.jump,
         .pin_scroll = tx_.pin_scroll});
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
    apply::summarize_table(rt_);
  }
  paint::forget_last_table(rt_);
  settle::update_rect_watchers(rt_);
  commit::drop_left_virtual_lists(rt_);
  if (rt_.path_ids.path_ids.size() > rt_.commit_state.id_index.size()) forget_stale_paths();
}

void Pass::forget_stale_paths() {
  auto held = [&](NodeId id) {
    return rt_.commit_state.id_index.contains(id) ||
           (!rt_.scroll_stage.scrolls.empty() && rt_.scroll_stage.scrolls.contains(id)) ||
           (!rt_.scroll_stage.stacks.empty() && rt_.scroll_stage.stacks.contains(id)) ||
           (!rt_.scroll_stage.growth.empty() && rt_.scroll_stage.growth.contains(id)) ||
           (!rt_.scroll_stage.reveals.empty() && rt_.scroll_stage.reveals.contains(id));
  };
  std::erase_if(rt_.path_ids.path_ids, [&](const auto& e) { return !held(e.second); });
}

}  // namespace quon::runtime::apply
