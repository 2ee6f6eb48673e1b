// The runtime's side of the conversation with its host between frames: viewport, pointer,
// modifiers, accent and screen origin; closures run on the state; the wake times; and the
// redraw demand the host paces its frames by. Nothing here builds the view or commits.
#include <algorithm>
#include <cmath>
#include <compare>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/measurement.h"
#include "quon/runtime/commit/memo_reuse.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/playground/slot.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/selection/motion.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/tables.h"

namespace quon::runtime {

namespace host {

bool deferred_work(const Tx& fx) {
  return !fx.clipboard_reads.empty() || !fx.open_urls.empty() || !fx.element_queries.empty() ||
         !fx.reveals.empty() || !fx.scroll_requests.empty() || fx.command.has_value();
}

}  // namespace host

namespace {

// Requests of a sink that change what the next frame shows although the state did not.
bool request_differs(const Core& rt, const Tx& fx) {
  if (fx.families && (fx.families->first.size() != 1 || fx.families->second.size() != 1 ||
                      fx.families->first[0] != rt.text->text_family() ||
                      fx.families->second[0] != rt.text->code_family()))
    return true;
  if (fx.encode_srgb && *fx.encode_srgb != rt.settle_state.encode_srgb) return true;
  if (fx.glyph_switch && *fx.glyph_switch != rt.host_state.glyph_switch) return true;
  return fx.blur && rt.input_state.focus.has_value();
}

// A help bubble still to appear: the pointer rests on a target whose bubble is not shown.
std::optional<double> help_deadline(const Core& rt) {
  const paint::HelpState& h = rt.paint_state.help;
  if (h.target == paint::HelpState::kNone || h.shown || h.dismissed) return std::nullopt;
  return h.since + rt.paint_state.help_delay;
}

// The conditions under which a frame is wanted now, except a due wake time.
bool pending_now(const Core& rt) {
  const double t = rt.now;
  if (rt.turn_state.frame_wanted || rt.turn_state.dirty ||
      host::deferred_work(rt.turn_state.effects) || rt.turn_state.relayout)
    return true;
  if (!rt.input_state.actions.empty() || rt.host_state.window_size_request ||
      rt.apply_state.window_fit.resize)
    return true;
  if (rt.turn_state.catch_up || rt.turn_state.force_commit || !rt.turn_state.hover_flips.empty())
    return true;
  if (const auto d = help_deadline(rt); d && t + 0.000001 < *d) return true;
  if (const auto& r = rt.input_state.pointer.drag_repeat; r && t + 0.000001 < r->due) return true;
  if (rt.inbox && !rt.inbox->empty()) return true;
  if (rt.input_state.pointer.drag_out || rt.turn_state.deferred_once) return true;
  if (rt.scroll_stage.moved_by_input) return true;
  if (rt.host_state.visible && (rt.turn_state.live_pending || (rt.wake && rt.wake->pending())))
    return true;
  return !rt.paint_state.layer_stack.empty();
}

bool wake_due(const Core& rt, double t) {
  return !rt.turn_state.wake_times.empty() && rt.turn_state.wake_times.front() <= t;
}

}  // namespace

double host::runtime_time(const Core& rt) {
  if (!rt.clock_start) return rt.now;
  const auto elapsed = std::chrono::steady_clock::now() - *rt.clock_start;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  return double(secs.count()) + double(nanos.count()) / 1e9;
}

bool host::set_viewport(Core& rt, float width, float height, float s) {
  if (rt.apply_state.window_fit.follows_content && width == rt.viewport[0] && s == rt.scale) {
    rt.viewport[1] = height;
    return false;
  }
  if (width == rt.viewport[0] && height == rt.viewport[1] && s == rt.scale) return false;
  if (s != rt.scale) settle::own(rt).text_flights.clear();
  rt.viewport = {width, height};
  rt.scale = s;
  rt.scene.set_pixel_scale(s);
  frame::want_relayout(rt);
  return true;
}

bool host::resize(Core& rt, float width, float height, float s) {
  if (rt.apply_state.window_fit.follows_content && rt.host_state.watch_height) {
    const float expected = rt.apply_state.window_fit.pending_height.value_or(rt.viewport[1]);
    if (std::fabs(expected - height) > 0.5f) {
      apply::own(rt).window_fit.pending_height.reset();
      frame::want_relayout(rt);
      frame::drop_relayout_variant(rt);
    }
  }
  const bool changed = set_viewport(rt, width, height, s);
  if (changed) frame::drop_relayout_variant(rt);
  return changed;
}

void host::pointer_moved(Core& rt, float x, float y) {
  selection::pointer_motion(rt, true, x, y);
}

void host::set_accent(Core& rt, const std::array<Color, 4>& colours) {
  bool same = true;
  for (size_t i = 0; i < 4; ++i)
    same = same && colours[i].r == rt.host_state.accent[i].r &&
           colours[i].g == rt.host_state.accent[i].g && colours[i].b == rt.host_state.accent[i].b &&
           colours[i].a == rt.host_state.accent[i].a;
  if (same) return;
  host::own(rt).accent = colours;
  frame::want_commit(rt);
}

bool host::set_screen_origin(Core& rt, float x, float y) {
  if (x == rt.host_state.screen_origin[0] && y == rt.host_state.screen_origin[1]) return false;
  host::own(rt).screen_origin = {x, y};
  // Views that read positions see the move through the next layout-read check; handlers of
  // drawn rectangles, which include the window's origin, are told now.
  const bool views = frame::check_layout_reads(rt, std::nullopt, nullptr, true);
  const bool handlers = deliver_layout_reads(rt, false, true);
  return views || handlers;
}

bool host::update(Core& rt, UpdateFn body) {
  Tx fx = frame::new_tx(rt);
  const bool changed = body(rt.handler_states(), fx);
  body = UpdateFn();
  const bool needs =
      changed || host::deferred_work(fx) || request_differs(rt, fx) || fx.window_size.has_value();
  input::drain_requests(rt, fx);
  frame::own(rt).effects.merge(std::move(fx));
  if (changed) frame::want_commit(rt);
  return needs;
}

void host::insert_wake_times(Core& rt, std::vector<el::tx::Delay> delays, double base) {
  frame::arm_wake_times(rt, delays, base);
}

void host::flush_wakes(Core& rt, bool immediate) {
  if (immediate) {
    frame::wake_now(rt);
    return;
  }
  frame::arm_asked_wakes(rt, rt.now);
}

void host::flush_armed_wakes(Core& rt) {
  if (const std::optional<double> at = frame::take_timer_wake(rt)) frame::arm_asked_wakes(rt, *at);
}

bool host::poll(Core& rt) {
  frame::clear_timer_wake(rt);
  const double t = runtime_time(rt);
  rt.now = t;
  frame::arm_asked_wakes(rt, t);
  frame::drop_wakes_until(rt, t);
  Tx fx = frame::new_tx(rt);
  const std::optional<bool> polled = rt.run_poll(fx, t);
  // A wake-up may be a playground stage's step: the frame asked for runs it in its turn.
  const bool staged = rt.playground && rt.playground->steps_due(t);
  if (!polled && !staged) return false;
  const bool changed = polled.value_or(false);
  if (changed) frame::want_commit(rt);
  const bool result = changed || staged || host::deferred_work(fx) || request_differs(rt, fx);
  input::drain_requests(rt, fx);
  frame::own(rt).effects.merge(std::move(fx));
  return result;
}

bool host::poll_wakes(Core& rt) {
  const double t = runtime_time(rt);
  if (rt.turn_state.timer_wake.pending &&
      (rt.turn_state.wake_times.empty() || rt.turn_state.wake_times.front() > t)) {
    frame::arm_asked_wakes(rt, *frame::take_timer_wake(rt));
    return rt.turn_state.dirty || host::deferred_work(rt.turn_state.effects);
  }
  const bool r = poll(rt);
  frame::arm_asked_wakes(rt, rt.now);
  return r;
}

bool host::needs_frame(const Core& rt) {
  return rt.turn_state.dirty || host::deferred_work(rt.turn_state.effects) ||
         rt.turn_state.relayout || !rt.input_state.actions.empty();
}

bool host::has_effects(const Core& rt) {
  return rt.turn_state.dirty || host::deferred_work(rt.turn_state.effects);
}

bool host::is_idle(const Core& rt) {
  if (pending_now(rt)) return false;
  return !wake_due(rt, rt.now);
}

host::RedrawDemand host::redraw_demand(Core& rt) {
  if (pending_now(rt) || wake_due(rt, rt.now)) return host::RedrawDemand::Now;
  const bool polled = poll(rt);
  const bool zero_wake =
      std::any_of(rt.turn_state.effects.wakes.begin(), rt.turn_state.effects.wakes.end(),
                  [](const el::tx::Delay& d) { return d.secs == 0 && d.nanos == 0; });
  return polled || rt.host_state.window_size_request || zero_wake ? host::RedrawDemand::Soon
                                                                  : host::RedrawDemand::Idle;
}

float host::measure_content_height(Core& rt, const commit::ViewFn& view) {
  // A scratch commit front: memoised subtrees lend their nodes to it and get them back, so the
  // retained table, the layout store and the settled-rows mark are as they were.
  const bool content_was = rt.commit_state.content_height, settled = rt.commit_state.rows_settled;
  commit::own(rt).content_height = true;
  commit::CommitRecord record = commit::front(rt, commit::measurement(rt), Tx{}, 0, view);
  commit::own(rt).content_height = content_was;
  commit::own(rt).rows_settled = settled;
  const float h = record.nodes.empty() ? rt.viewport[1]
                                       : record.nodes.front().abs.y1 - record.nodes.front().abs.y0;
  commit::memo_reuse::restore_moved_nodes(rt.nodes, record.nodes, record.reused, record.matches);
  commit::flatten::rebuild_id_index(commit::own(rt).id_index, rt.nodes);
  record.nodes.clear();
  rt.spare_nodes = std::move(record.nodes);
  rt.layout = std::move(record.layout);
  return std::fmax(std::ceil(h * rt.scale - 0.001f) / rt.scale, 1.0f);
}

}  // namespace quon::runtime
