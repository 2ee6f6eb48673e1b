// The runtime's side of the conversation with its host between frames: viewport, pointer,
// modifiers, accent and screen origin; closures run on the state; the wake times; and the
// redraw demand the host paces its frames by. Nothing here builds the view or commits.
#include <algorithm>
#include <cmath>
#include <compare>

#include "quon/runtime/apply/window_fit.h"
#include "quon/runtime/commit/content_height.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/playground/slot.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/surface.h"
#include "quon/runtime/tables.h"

namespace quon::runtime::host {

bool deferred_work(const Tx& fx) {
  return !fx.clipboard_reads.empty() || !fx.open_urls.empty() || !fx.element_queries.empty() ||
         !fx.reveals.empty() || !fx.scroll_requests.empty() || fx.command.has_value();
}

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
  if (rt.turn_state.catch_up || rt.turn_state.force_commit || !rt.input_state.hover_flips.empty())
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

double runtime_time(const Core& rt) {
  if (!rt.clock_start) return rt.now;
  const auto elapsed = std::chrono::steady_clock::now() - *rt.clock_start;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  return double(secs.count()) + double(nanos.count()) / 1e9;
}

bool set_viewport(Core& rt, float width, float height, float s) {
  if (rt.apply_state.window_fit.follows_content && width == rt.viewport[0] && s == rt.scale) {
    rt.viewport[1] = height;
    return false;
  }
  if (width == rt.viewport[0] && height == rt.viewport[1] && s == rt.scale) return false;
  if (s != rt.scale) settle::drop_text_flights(rt);
  rt.viewport = {width, height};
  rt.scale = s;
  rt.scene.set_pixel_scale(s);
  frame::want_relayout(rt);
  return true;
}

bool resize(Core& rt, float width, float height, float s) {
  if (rt.apply_state.window_fit.follows_content && rt.host_state.watch_height) {
    const float expected = rt.apply_state.window_fit.pending_height.value_or(rt.viewport[1]);
    if (std::fabs(expected - height) > 0.5f) {
      apply::forget_asked_height(rt);
      frame::want_relayout(rt);
      frame::drop_relayout_variant(rt);
    }
  }
  const bool changed = set_viewport(rt, width, height, s);
  if (changed) frame::drop_relayout_variant(rt);
  return changed;
}

void pointer_moved(Core& rt, float x, float y) {
  input::pointer_motion(rt, true, x, y);
}

void set_accent(Core& rt, const std::array<Color, 4>& colours) {
  bool same = true;
  for (size_t i = 0; i < 4; ++i)
    same = same && colours[i].r == rt.host_state.accent[i].r &&
           colours[i].g == rt.host_state.accent[i].g && colours[i].b == rt.host_state.accent[i].b &&
           colours[i].a == rt.host_state.accent[i].a;
  if (same) return;
  host::own(rt).accent = colours;
  frame::want_commit(rt);
}

bool set_screen_origin(Core& rt, float x, float y) {
  if (x == rt.host_state.screen_origin[0] && y == rt.host_state.screen_origin[1]) return false;
  host::own(rt).screen_origin = {x, y};
  // Views that read positions see the move through the next layout-read check; handlers of
  // drawn rectangles, which include the window's origin, are told now.
  const bool views = frame::check_layout_reads(rt, std::nullopt, nullptr, true);
  const bool handlers = frame::deliver_layout_reads(rt, false, true);
  return views || handlers;
}

bool update(Core& rt, UpdateFn body) {
  Tx fx = frame::new_tx(rt);
  const bool changed = body(rt.handler_states(), fx);
  body = UpdateFn();
  const bool needs =
      changed || host::deferred_work(fx) || request_differs(rt, fx) || fx.window_size.has_value();
  input::drain_requests(rt, fx);
  frame::join_effects(rt, std::move(fx));
  if (changed) frame::want_commit(rt);
  return needs;
}

void insert_wake_times(Core& rt, std::vector<el::tx::Delay> delays, double base) {
  frame::arm_wake_times(rt, delays, base);
}

void flush_wakes(Core& rt, bool immediate) {
  if (immediate) {
    frame::wake_now(rt);
    return;
  }
  frame::arm_asked_wakes(rt, rt.now);
}

void flush_armed_wakes(Core& rt) {
  if (const std::optional<double> at = frame::take_timer_wake(rt)) frame::arm_asked_wakes(rt, *at);
}

bool poll(Core& rt) {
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
  frame::join_effects(rt, std::move(fx));
  return result;
}

bool poll_wakes(Core& rt) {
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

bool needs_frame(const Core& rt) {
  return rt.turn_state.dirty || host::deferred_work(rt.turn_state.effects) ||
         rt.turn_state.relayout || !rt.input_state.actions.empty();
}

bool has_effects(const Core& rt) {
  return rt.turn_state.dirty || host::deferred_work(rt.turn_state.effects);
}

bool is_idle(const Core& rt) {
  if (pending_now(rt)) return false;
  return !wake_due(rt, rt.now);
}

host::RedrawDemand redraw_demand(Core& rt) {
  if (pending_now(rt) || wake_due(rt, rt.now)) return host::RedrawDemand::Now;
  const bool polled = poll(rt);
  const bool zero_wake =
      std::any_of(rt.turn_state.effects.wakes.begin(), rt.turn_state.effects.wakes.end(),
                  [](const el::tx::Delay& d) { return d.secs == 0 && d.nanos == 0; });
  return polled || rt.host_state.window_size_request || zero_wake ? host::RedrawDemand::Soon
                                                                  : host::RedrawDemand::Idle;
}

float measure_content_height(Core& rt, StatesRef states, const commit::ViewFn& view) {
  const float h = commit::content_height(rt, states, view);
  return std::fmax(std::ceil(h * rt.scale - 0.001f) / rt.scale, 1.0f);
}

}  // namespace quon::runtime::host
