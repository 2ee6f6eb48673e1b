// Scrolling at rest: a still frame whose scroll states are as a step that changed nothing left
// them steps no viewport, so an idle frame does not walk the node table for its viewports.
#include <bit>
#include <optional>

#include "base/fx_hash.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::settle {

namespace {

void add(base::FxHasher& h, double v) {
  h.add(std::bit_cast<uint64_t>(v));
}

template <class T>
void add(base::FxHasher& h, const std::optional<T>& v) {
  h.add(v.has_value());
  if (v) add(h, double(*v));
}

void add(base::FxHasher& h, const quon::motion::GrowTrack& t) {
  for (float v : {t.current, t.velocity, t.target, t.elapsed, t.lead, t.min_duration, t.span,
                  t.limit, t.banked_lift, t.push, t.ramp})
    h.add_f32(v);
}

// What the scroll step and the notices after it read besides the node table and the scene: the
// tables' identity, every viewport's state, the touch pan and the stacks' growth since the step.
uint64_t scroll_inputs(const Core& rt) {
  base::FxHasher h;
  h.add(rt.apply_state.commit_count);
  h.add(rt.generation);
  h.add(rt.nodes.size());
  h.add(rt.paint_state.paint_builds);
  const input::TouchTrack& pan = rt.input_state.touch;
  h.add(pan.pan_node);
  h.add(pan.pan_touching);
  add(h, pan.pan_origin);
  h.add(uint64_t(pan.pan_axis));
  h.add(rt.scroll_stage.scrolls.size());
  for (const auto& [id, s] : rt.scroll_stage.scrolls) {
    h.add(id);
    for (double v : {s.offset_y, s.max_y, double(s.velocity_y), s.offset_x, s.max_x, s.target_x,
                     double(s.velocity_x), double(s.painted_y), double(s.painted_x),
                     double(s.reveal_margin), double(s.stretch)})
      add(h, v);
    add(h, s.glide_y);
    add(h, s.target_y);
    add(h, s.tail_y);
    add(h, s.glide_x);
    add(h, s.alt_end);
    h.add(s.spring.has_value());
    if (s.spring) {
      h.add_f32(s.spring->duration);
      h.add_f32(s.spring->bounce);
    }
    h.add(uint64_t(s.pinned) | uint64_t(s.input_moved) << 1 | uint64_t(s.moving) << 2 |
          uint64_t(s.moved) << 3 | uint64_t(s.following) << 4 | uint64_t(s.interrupted) << 5 |
          uint64_t(s.tail_aligned) << 6 | uint64_t(s.hold) << 7);
    h.add(s.active_frames);
    h.add(s.report.has_value());
    if (s.report)
      for (float v : {s.report->x, s.report->y, s.report->max_x, s.report->max_y, s.report->width,
                      s.report->height, s.report->shown_width, s.report->shown_height})
        h.add_f32(v);
    h.add(s.end_reached ? uint64_t(*s.end_reached) + 1 : 0);
    h.add(s.near_end_far ? uint64_t(*s.near_end_far) + 1 : 0);
    const scroll::scroll_bottom::Slack& k = s.slack;
    add(h, k.track);
    add(h, k.last_growth);
    for (float v : {k.window[0], k.window[1], k.seen_top, k.seen_bottom, k.carry})
      h.add_f32(v);
    h.add(uint64_t(k.seen) | uint64_t(k.easing) << 1 | uint64_t(k.changed) << 2 |
          uint64_t(k.unsettled) << 3);
  }
  for (const auto& [id, stack] : rt.scroll_stage.stacks) {
    h.add(id);
    h.add_f32(stack.grown);
    h.add(uint64_t(stack.grew) | uint64_t(stack.running) << 1);
  }
  return h.finish();
}

}  // namespace

ScrollStep step_scroll_unless_resting(Core& rt, float dt, bool still) {
  if (!still || rt.scroll_stage.scrolls.empty()) {
    settle::own(rt).scroll_rest.reset();
    return {scroll::step_scroll(rt, dt), false};
  }
  const uint64_t before = scroll_inputs(rt);
  if (rt.settle_state.scroll_rest == before) {
    // What the skipped step would have spent.
    scroll::skip_step(rt);
    ++settle::own(rt).scroll_rests;
    return {false, true};
  }
  const bool moving = scroll::step_scroll(rt, dt);
  settle::own(rt).scroll_rest =
      !moving && scroll_inputs(rt) == before ? std::optional(before) : std::nullopt;
  return {moving, false};
}

}  // namespace quon::runtime::settle
