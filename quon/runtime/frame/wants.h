// What the other stages and the window layer ask of the next frame turn, and the turn's
// requests they take: the calls through which they change the turn's record. Small enough to
// stay inline, since the idle frame runs through some of them.
#pragma once

#include <algorithm>
#include <compare>
#include <optional>
#include <utility>
#include <vector>

#include "quon/element/tx.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"

namespace quon::runtime::frame {

// What the next turn does.

// The state or the window changed: the next turn commits.
inline void want_commit(Core& rt) {
  frame::own(rt).dirty = true;
}
// The next turn commits in full, even with no change of state.
inline void want_full_commit(Core& rt) {
  frame::own(rt).dirty = true;
  frame::own(rt).force_commit = true;
}
// The next turn lays out again.
inline void want_relayout(Core& rt) {
  frame::own(rt).relayout = true;
}
// A size change the layout answers afresh, not from the variant it keeps.
inline void drop_relayout_variant(Core& rt) {
  frame::own(rt).relayout_variant = false;
}
// The host's own pending commit and layout join the turn's; a commit covers the layout.
inline void join_changes(Core& rt, bool dirty, bool relayout) {
  frame::TurnState& ts = frame::own(rt);
  ts.dirty = ts.dirty || dirty;
  ts.relayout = (relayout || ts.relayout) && !ts.dirty;
}
// A commit ran: nothing waits for the next one.
inline void changes_committed(Core& rt) {
  frame::own(rt).dirty = false;
  frame::own(rt).relayout = false;
}
// Another frame is wanted (a paint changed); `set_frame_wanted` sets what a paint build
// answered.
inline void want_frame(Core& rt) {
  frame::own(rt).frame_wanted = true;
}
inline void set_frame_wanted(Core& rt, bool wanted) {
  frame::own(rt).frame_wanted = wanted;
}
// Content moves under the pointer (motion runs), or has come to rest: hover waits for it.
inline void mark_content_moving(Core& rt) {
  frame::own(rt).content_moving = true;
}
inline void content_at_rest(Core& rt) {
  frame::own(rt).content_moving = false;
}
// A hidden window drops its motion catch-up; the settle step sets it (until, motion target).
inline void drop_catch_up(Core& rt) {
  frame::own(rt).catch_up.reset();
}
inline void set_catch_up(Core& rt, double until, double target) {
  frame::own(rt).catch_up = std::pair{until, target};
}
// For the settle step: whether the turn was quiet, once; and the motion step, spent.
inline bool take_quiet(Core& rt) {
  return std::exchange(frame::own(rt).quiet, false);
}
inline void motion_step_spent(Core& rt) {
  frame::own(rt).motion_dt = 0;
}
// Live subscriptions made again mark their values: a live change stays pending only when one
// was pending before.
inline void keep_live_pending_from(Core& rt, bool before) {
  frame::own(rt).live_pending = before && frame::own(rt).live_pending;
}
// The window lost key status; true the first time only.
inline bool note_deactivation(Core& rt) {
  return !std::exchange(frame::own(rt).deactivation_noted, true);
}
inline void set_interaction_log(Core& rt, bool on) {
  frame::own(rt).interaction_log = on;
}

// Wakes.

// Arms a wake at `t` seconds on the runtime's clock, keeping the times sorted in the total
// order of doubles and each once.
inline void arm_wake_at(Core& rt, double t) {
  std::vector<double>& times = frame::own(rt).wake_times;
  auto it = std::lower_bound(times.begin(), times.end(), t,
                             [](double a, double b) { return std::strong_order(a, b) < 0; });
  if (it == times.end() || std::strong_order(*it, t) != 0) times.insert(it, t);
}
// Arms a wake at each delay after `base` seconds.
inline void arm_wake_times(Core& rt, const std::vector<el::tx::Delay>& delays, double base) {
  for (const el::tx::Delay& d : delays)
    arm_wake_at(rt, base + (double(d.secs) + double(d.nanos) / 1'000'000'000.0));
}
// Arms the wakes the handlers asked for, after `base` seconds.
inline void arm_asked_wakes(Core& rt, double base) {
  arm_wake_times(rt, std::exchange(frame::own(rt).effects.wakes, {}), base);
}
// Drops the wake times up to `now` seconds, which the poll serves.
inline void drop_wakes_until(Core& rt, double now) {
  std::vector<double>& times = frame::own(rt).wake_times;
  times.erase(times.begin(), std::upper_bound(times.begin(), times.end(), now));
}
// The host's immediate wake, at the runtime's present time.
inline void wake_now(Core& rt) {
  frame::own(rt).timer_wake.pending = true;
  frame::own(rt).timer_wake.time = rt.now;
}
// The immediate wake's time when one was pending; it is no longer.
inline std::optional<double> take_timer_wake(Core& rt) {
  if (!std::exchange(frame::own(rt).timer_wake.pending, false)) return std::nullopt;
  return rt.turn_state.timer_wake.time;
}
// A poll starts from no immediate wake, pending or polled.
inline void clear_timer_wake(Core& rt) {
  frame::own(rt).timer_wake = {};
}

// The turn's requests for the window, each taken once.

inline std::optional<el::tx::WindowRequest> take_window_request(Core& rt) {
  return std::exchange(frame::own(rt).effects.window_request, std::nullopt);
}
inline decltype(Tx::command) take_command(Core& rt) {
  return std::exchange(frame::own(rt).effects.command, std::nullopt);
}
inline bool take_minimise(Core& rt) {
  return std::exchange(frame::own(rt).effects.minimise, false);
}

// The nodes with a text input, a key-up handler, a selection-change handler or a layout-read
// handler are looked for again (their indices changed).
inline void forget_kept_nodes(Core& rt) {
  frame::own(rt).layout_handlers.valid = false;
  frame::own(rt).input_nodes.valid = false;
  frame::own(rt).key_up_nodes.valid = false;
  frame::own(rt).selection_listeners.valid = false;
}
// What a handler sink asked for outside a turn: the next turn serves it with its own.
inline void join_effects(Core& rt, Tx&& fx) {
  frame::own(rt).effects.merge(std::move(fx));
}
// An element query the next turn answers, after its actions.
inline void queue_element_query(Core& rt, ElementQuery query) {
  frame::own(rt).effects.element_queries.push_back(std::move(query));
}
// Scroll requests the next turn serves beside its handlers' own: the keyed element's scroller
// moved by whole pages, or to an offset.
inline void queue_page_scroll(Core& rt, std::string key, int32_t pages) {
  frame::own(rt).turn_effects.pages.push_back({std::move(key), pages});
}
inline void queue_scroll_to(Core& rt, el::tx::ScrollRequest request) {
  frame::own(rt).turn_effects.scroll_to_key.push_back(std::move(request));
}

// Pop-up menus, shown one at a time from the front of the queue.
inline void queue_popup(Core& rt, Rc<menus::Request> request) {
  frame::own(rt).popup_queue.push_back(std::move(request));
}
// The front menu, answered or cancelled: out of the queue.
inline Rc<menus::Request> take_popup(Core& rt) {
  Rc<menus::Request> front = std::move(frame::own(rt).popup_queue.front());
  frame::own(rt).popup_queue.erase(frame::own(rt).popup_queue.begin());
  return front;
}
inline void drop_popups(Core& rt) {
  frame::own(rt).popup_queue.clear();
}

}  // namespace quon::runtime::frame
