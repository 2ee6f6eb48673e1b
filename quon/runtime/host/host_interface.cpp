// The runtime's side of the conversation with its host between frames: viewport, pointer,
// modifiers, accent and screen origin; closures run on the state; the wake times; and the
// redraw demand the host paces its frames by. Nothing here builds the view or commits.
#include <algorithm>
#include <cmath>
#include <compare>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/measurement.h"
#include "quon/runtime/commit/memo_reuse.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime {

namespace host {

bool deferred_work(const Tx& fx) {
  return !fx.clipboard_reads.empty() || !fx.open_urls.empty() || !fx.element_queries.empty() ||
         !fx.scroll_requests.empty() || fx.command.has_value();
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
  if (rt.turn_state.press_hold && t + 0.000001 < rt.turn_state.press_hold->second) return true;
  if (rt.inbox && !rt.inbox->empty()) return true;
  if (rt.turn_state.pending_drag_end || rt.turn_state.deferred_once) return true;
  if (rt.host_state.visible && (rt.turn_state.live_pending || (rt.wake && rt.wake->pending())))
    return true;
  return !rt.paint_state.layer_stack.empty();
}

bool wake_due(const Core& rt, double t) {
  return !rt.turn_state.wake_times.empty() && rt.turn_state.wake_times.front() <= t;
}

// Drops the tooltip the pointer rests on: input of any kind hides it.
void suppress_help(Core& rt) {
  if (rt.paint_state.help.target == paint::HelpState::kNone) return;
  rt.paint_state.help.dismissed = true;
  rt.paint_state.help.shown.reset();
}

}  // namespace

double Core::runtime_time() const {
  if (!clock_start) return now;
  const auto elapsed = std::chrono::steady_clock::now() - *clock_start;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  return double(secs.count()) + double(nanos.count()) / 1e9;
}

bool Core::set_viewport(float width, float height, float s) {
  if (apply_state.window_fit.follows_content && width == viewport[0] && s == scale) {
    viewport[1] = height;
    return false;
  }
  if (width == viewport[0] && height == viewport[1] && s == scale) return false;
  if (s != scale) settle_state.text_flights.clear();
  viewport = {width, height};
  scale = s;
  scene.set_pixel_scale(s);
  turn_state.relayout = true;
  return true;
}

bool Core::resize(float width, float height, float s) {
  if (apply_state.window_fit.follows_content && host_state.watch_height) {
    const float expected = apply_state.window_fit.pending_height.value_or(viewport[1]);
    if (std::fabs(expected - height) > 0.5f) {
      apply_state.window_fit.pending_height.reset();
      turn_state.relayout = true;
      turn_state.relayout_variant = false;
    }
  }
  const bool changed = set_viewport(width, height, s);
  if (changed) turn_state.relayout_variant = false;
  return changed;
}

void Core::set_pointer(float x, float y) {
  input_state.pointer.inside = true;
  input_state.pointer.x = x;
  input_state.pointer.y = y;
  if (!turn_state.content_moving && motion_pending()) turn_state.content_moving = true;
  input_state.focus_visible = false;
  suppress_help(*this);
  // The selectable element under the pointer and its link come with the selection stage.
  host_state.pointer_key.reset();
  host_state.hovered_link.reset();
}

void Core::set_modifiers(const host::ModifierUpdate& u) {
  input::ModifierKeys& m = input_state.modifier_keys;
  if (u.form == host::ModifierUpdate::Form::Release) {
    m.shift = m.control = m.alt = m.super = m.fn = false;
    host_state.sticky_shift = false;
    suppress_help(*this);
    return;
  }
  m.shift = u.shift;
  m.control = u.control;
  m.alt = u.alt;
  m.super = u.super;
  m.fn = u.fn;
  if (u.form == host::ModifierUpdate::Form::Sticky) host_state.sticky_shift = u.shift;
  if (u.form == host::ModifierUpdate::Form::State && u.help) suppress_help(*this);
}

void Core::set_accent(const std::array<Color, 4>& colours) {
  bool same = true;
  for (size_t i = 0; i < 4; ++i)
    same = same && colours[i].r == host_state.accent[i].r &&
           colours[i].g == host_state.accent[i].g && colours[i].b == host_state.accent[i].b &&
           colours[i].a == host_state.accent[i].a;
  if (same) return;
  host_state.accent = colours;
  turn_state.dirty = true;
}

bool Core::set_screen_origin(float x, float y) {
  if (x == host_state.screen_origin[0] && y == host_state.screen_origin[1]) return false;
  host_state.screen_origin = {x, y};
  // Views that read positions see the move through the next layout-read check; handlers of
  // drawn rectangles, which include the window's origin, are told now.
  const bool views = check_layout_reads(std::nullopt, nullptr, true);
  const bool handlers = deliver_layout_reads(false, true);
  return views || handlers;
}

bool Core::update(UpdateFn body) {
  Tx fx = new_tx();
  const bool changed = body(handler_states(), fx);
  body = UpdateFn();
  const bool needs = changed || host::deferred_work(fx) || request_differs(*this, fx) ||
                     fx.window_size.has_value();
  drain_requests(fx);
  turn_state.effects.merge(std::move(fx));
  turn_state.dirty = turn_state.dirty || changed;
  return needs;
}

void Core::insert_wake_times(std::vector<el::tx::Delay> delays, double base) {
  for (const el::tx::Delay& d : delays) {
    const double t = base + (double(d.secs) + double(d.nanos) / 1'000'000'000.0);
    auto it = std::lower_bound(turn_state.wake_times.begin(), turn_state.wake_times.end(), t,
                               [](double a, double b) { return std::strong_order(a, b) < 0; });
    if (it != turn_state.wake_times.end() && std::strong_order(*it, t) == 0) continue;
    turn_state.wake_times.insert(it, t);
  }
}

void Core::flush_wakes(bool immediate) {
  if (immediate) {
    turn_state.timer_wake.pending = true;
    turn_state.timer_wake.time = now;
    return;
  }
  insert_wake_times(std::exchange(turn_state.effects.wakes, {}), now);
}

void Core::flush_armed_wakes() {
  const bool armed = std::exchange(turn_state.timer_wake.pending, false);
  if (armed)
    insert_wake_times(std::exchange(turn_state.effects.wakes, {}), turn_state.timer_wake.time);
}

bool Core::poll() {
  turn_state.timer_wake = {};
  const double t = runtime_time();
  now = t;
  insert_wake_times(std::exchange(turn_state.effects.wakes, {}), t);
  turn_state.wake_times.erase(
      turn_state.wake_times.begin(),
      std::upper_bound(turn_state.wake_times.begin(), turn_state.wake_times.end(), t));
  Tx fx = new_tx();
  const std::optional<bool> changed = run_poll(fx, t);
  if (!changed) return false;
  turn_state.dirty = turn_state.dirty || *changed;
  const bool result = *changed || host::deferred_work(fx) || request_differs(*this, fx);
  drain_requests(fx);
  turn_state.effects.merge(std::move(fx));
  return result;
}

bool Core::poll_wakes() {
  const double t = runtime_time();
  if (turn_state.timer_wake.pending &&
      (turn_state.wake_times.empty() || turn_state.wake_times.front() > t)) {
    turn_state.timer_wake.pending = false;
    insert_wake_times(std::exchange(turn_state.effects.wakes, {}), turn_state.timer_wake.time);
    return turn_state.dirty || host::deferred_work(turn_state.effects);
  }
  const bool r = poll();
  insert_wake_times(std::exchange(turn_state.effects.wakes, {}), now);
  return r;
}

bool Core::needs_frame() const {
  return turn_state.dirty || host::deferred_work(turn_state.effects) || turn_state.relayout ||
         !input_state.actions.empty();
}

bool Core::has_effects() const {
  return turn_state.dirty || host::deferred_work(turn_state.effects);
}

bool Core::is_idle() const {
  if (pending_now(*this)) return false;
  return !wake_due(*this, now);
}

host::RedrawDemand Core::redraw_demand() {
  if (pending_now(*this) || wake_due(*this, now)) return host::RedrawDemand::Now;
  const bool polled = poll();
  const bool zero_wake =
      std::any_of(turn_state.effects.wakes.begin(), turn_state.effects.wakes.end(),
                  [](const el::tx::Delay& d) { return d.secs == 0 && d.nanos == 0; });
  return polled || host_state.window_size_request || zero_wake ? host::RedrawDemand::Soon
                                                               : host::RedrawDemand::Idle;
}

float Core::measure_content_height(const ViewFn& view) {
  // A scratch commit front: memoised subtrees lend their nodes to it and get them back, so the
  // retained table, the layout store and the settled-rows mark are as they were.
  const bool content_was = commit_state.content_height, settled = commit_state.rows_settled;
  commit_state.content_height = true;
  commit::CommitRecord record = commit_front(measurement(), Tx{}, 0, view);
  commit_state.content_height = content_was;
  commit_state.rows_settled = settled;
  const float h = record.nodes.empty() ? viewport[1]
                                       : record.nodes.front().abs.y1 - record.nodes.front().abs.y0;
  commit::memo_reuse::restore_moved_nodes(nodes, record.nodes, record.reused, record.matches);
  commit::flatten::rebuild_id_index(commit_state.id_index, nodes);
  record.nodes.clear();
  spare_nodes = std::move(record.nodes);
  layout = std::move(record.layout);
  return std::fmax(std::ceil(h * scale - 0.001f) / scale, 1.0f);
}

}  // namespace quon::runtime
