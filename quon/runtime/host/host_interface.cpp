// The runtime's side of the conversation with its host between frames: viewport, pointer,
// modifiers, accent and screen origin; closures run on the state; the wake times; and the
// redraw demand the host paces its frames by. Nothing here builds the view or commits.
#include <algorithm>
#include <cmath>
#include <compare>

#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/measurement.h"
#include "quon/runtime/commit/memo_reuse.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_work.h"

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
  if (fx.encode_srgb && *fx.encode_srgb != rt.encode_srgb) return true;
  if (fx.glyph_switch && *fx.glyph_switch != rt.glyph_switch) return true;
  return fx.blur && rt.focus.has_value();
}

// A help bubble still to appear: the pointer rests on a target whose bubble is not shown.
std::optional<double> help_deadline(const Core& rt) {
  const paint::HelpState& h = rt.help;
  if (h.target == paint::HelpState::kNone || h.shown || h.dismissed) return std::nullopt;
  return h.since + rt.help_delay;
}

// The conditions under which a frame is wanted now, except a due wake time.
bool pending_now(const Core& rt) {
  const double t = rt.now;
  if (rt.frame_wanted || rt.dirty || host::deferred_work(rt.effects) || rt.relayout) return true;
  if (!rt.actions.empty() || rt.window_size_request || rt.window_fit.resize) return true;
  if (rt.catch_up || rt.force_commit || !rt.hover_flips.empty()) return true;
  if (const auto d = help_deadline(rt); d && t + 0.000001 < *d) return true;
  if (rt.press_hold && t + 0.000001 < rt.press_hold->second) return true;
  if (rt.inbox && !rt.inbox->empty()) return true;
  if (rt.pending_drag_end || rt.deferred_once) return true;
  if (rt.visible && (rt.live_pending || (rt.wake && rt.wake->pending()))) return true;
  return !rt.layer_stack.empty();
}

bool wake_due(const Core& rt, double t) {
  return !rt.wake_times.empty() && rt.wake_times.front() <= t;
}

// Drops the tooltip the pointer rests on: input of any kind hides it.
void suppress_help(Core& rt) {
  if (rt.help.target == paint::HelpState::kNone) return;
  rt.help.dismissed = true;
  rt.help.shown.reset();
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
  if (window_fit.follows_content && width == viewport[0] && s == scale) {
    viewport[1] = height;
    return false;
  }
  if (width == viewport[0] && height == viewport[1] && s == scale) return false;
  if (s != scale) text_flights.clear();
  viewport = {width, height};
  scale = s;
  scene.set_pixel_scale(s);
  relayout = true;
  return true;
}

bool Core::resize(float width, float height, float s) {
  if (window_fit.follows_content && watch_height) {
    const float expected = window_fit.pending_height.value_or(viewport[1]);
    if (std::fabs(expected - height) > 0.5f) {
      window_fit.pending_height.reset();
      relayout = true;
      relayout_variant = false;
    }
  }
  const bool changed = set_viewport(width, height, s);
  if (changed) relayout_variant = false;
  return changed;
}

void Core::set_pointer(float x, float y) {
  pointer.inside = true;
  pointer.x = x;
  pointer.y = y;
  if (!content_moving && motion_pending()) content_moving = true;
  focus_visible = false;
  suppress_help(*this);
  // The selectable element under the pointer and its link come with the selection stage.
  pointer_key.reset();
  hovered_link.reset();
}

void Core::set_modifiers(const ModifierUpdate& u) {
  input::ModifierKeys& m = modifier_keys;
  if (u.form == ModifierUpdate::Form::Release) {
    m.shift = m.control = m.alt = m.super = m.fn = false;
    sticky_shift = false;
    suppress_help(*this);
    return;
  }
  m.shift = u.shift;
  m.control = u.control;
  m.alt = u.alt;
  m.super = u.super;
  m.fn = u.fn;
  if (u.form == ModifierUpdate::Form::Sticky) sticky_shift = u.shift;
  if (u.form == ModifierUpdate::Form::State && u.help) suppress_help(*this);
}

void Core::set_accent(const std::array<Color, 4>& colours) {
  bool same = true;
  for (size_t i = 0; i < 4; ++i)
    same = same && colours[i].r == accent[i].r && colours[i].g == accent[i].g &&
           colours[i].b == accent[i].b && colours[i].a == accent[i].a;
  if (same) return;
  accent = colours;
  dirty = true;
}

bool Core::set_screen_origin(float x, float y) {
  if (x == screen_origin[0] && y == screen_origin[1]) return false;
  screen_origin = {x, y};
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
  effects.merge(std::move(fx));
  dirty = dirty || changed;
  return needs;
}

void Core::insert_wake_times(std::vector<el::tx::Delay> delays, double base) {
  for (const el::tx::Delay& d : delays) {
    const double t = base + (double(d.secs) + double(d.nanos) / 1'000'000'000.0);
    auto it = std::lower_bound(wake_times.begin(), wake_times.end(), t,
                               [](double a, double b) { return std::strong_order(a, b) < 0; });
    if (it != wake_times.end() && std::strong_order(*it, t) == 0) continue;
    wake_times.insert(it, t);
  }
}

void Core::flush_wakes(bool immediate) {
  if (immediate) {
    timer_wake.pending = true;
    timer_wake.time = now;
    return;
  }
  insert_wake_times(std::exchange(effects.wakes, {}), now);
}

void Core::flush_armed_wakes() {
  const bool armed = std::exchange(timer_wake.pending, false);
  if (armed) insert_wake_times(std::exchange(effects.wakes, {}), timer_wake.time);
}

bool Core::poll() {
  timer_wake = {};
  const double t = runtime_time();
  now = t;
  insert_wake_times(std::exchange(effects.wakes, {}), t);
  wake_times.erase(wake_times.begin(), std::upper_bound(wake_times.begin(), wake_times.end(), t));
  Tx fx = new_tx();
  const std::optional<bool> changed = run_poll(fx, t);
  if (!changed) return false;
  dirty = dirty || *changed;
  const bool result = *changed || host::deferred_work(fx) || request_differs(*this, fx);
  drain_requests(fx);
  effects.merge(std::move(fx));
  return result;
}

bool Core::poll_wakes() {
  const double t = runtime_time();
  if (timer_wake.pending && (wake_times.empty() || wake_times.front() > t)) {
    timer_wake.pending = false;
    insert_wake_times(std::exchange(effects.wakes, {}), timer_wake.time);
    return dirty || host::deferred_work(effects);
  }
  const bool r = poll();
  insert_wake_times(std::exchange(effects.wakes, {}), now);
  return r;
}

bool Core::needs_frame() const {
  return dirty || host::deferred_work(effects) || relayout || !actions.empty();
}

bool Core::has_effects() const {
  return dirty || host::deferred_work(effects);
}

bool Core::is_idle() const {
  if (pending_now(*this)) return false;
  return !wake_due(*this, now);
}

host::RedrawDemand Core::redraw_demand() {
  if (pending_now(*this) || wake_due(*this, now)) return host::RedrawDemand::Now;
  const bool polled = poll();
  const bool zero_wake =
      std::any_of(effects.wakes.begin(), effects.wakes.end(),
                  [](const el::tx::Delay& d) { return d.secs == 0 && d.nanos == 0; });
  return polled || window_size_request || zero_wake ? host::RedrawDemand::Soon
                                                    : host::RedrawDemand::Idle;
}

float Core::measure_content_height(const ViewFn& view) {
  // A scratch commit front: memoised subtrees lend their nodes to it and get them back, so the
  // retained table, the layout store and the settled-rows mark are as they were.
  const bool content_was = content_height, settled = rows_settled;
  content_height = true;
  commit::CommitRecord record = commit_front(measurement(), Tx{}, 0, view);
  content_height = content_was;
  rows_settled = settled;
  const float h = record.nodes.empty() ? viewport[1]
                                       : record.nodes.front().abs.y1 - record.nodes.front().abs.y0;
  commit::memo_reuse::restore_moved_nodes(nodes, record.nodes, record.reused, record.matches);
  commit::flatten::rebuild_id_index(id_index, nodes);
  record.nodes.clear();
  spare_nodes = std::move(record.nodes);
  layout = std::move(record.layout);
  return std::fmax(std::ceil(h * scale - 0.001f) / scale, 1.0f);
}

}  // namespace quon::runtime
