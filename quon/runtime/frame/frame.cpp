// The frame entry and the turn: a frame cut into turns at the wakes inside it, and the turn as
// the list of its phases, each defined here in the order the turn runs it (the request passes
// are in requests.cpp), with the commit every phase that commits goes through. The phases share
// one file so that the turn compiles to what one function would.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <compare>
#include <string>
#include <utility>

#include "base/fx_hash.h"
#include "quon/instrument/gate.h"
#include "quon/media/headless_clock.h"
#include "quon/motion/trace/motion_trace.h"
#include "quon/recorder/headless.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/decision.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_local.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/event_log.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/keys.h"
#include "quon/runtime/input/queue.h"
#include "quon/runtime/input/turn_queue.h"
#include "quon/runtime/interaction.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/reuse.h"
#include "quon/runtime/playground/hooks.h"
#include "quon/runtime/scroll/keeps.h"
#include "quon/runtime/scroll/reveal.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/selection/selection.h"
#include "quon/runtime/settle/loop_phase.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/tables.h"

namespace quon::runtime::frame {

std::optional<double> next_wake(const std::vector<double>& wake_times,
                                const std::optional<std::pair<double, double>>& catch_up) {
  std::optional<double> w;
  if (!wake_times.empty()) w = wake_times.front();
  if (catch_up) {
    const double c = catch_up->first;
    w = (!w || std::strong_order(c, *w) < 0) ? c : *w;
  }
  return w;
}

void push_log_line(std::vector<std::string>& log, std::string line) {
  input::event_log::push(log, std::move(line));
}

void commit_for(Core& rt, Cause c, const Tx& fx, const TurnFx& more) {
  TurnState& ts = frame::own(rt);
  const bool later = rt.apply_state.commit_count > 0;
  commit::add_causes(rt, c);
  if (instrument::gate::on()) interaction::committed(rt, uint16_t(c));
  rt.run_commit(fx);
  scroll::pin_kept_bottoms(rt);
  input::find_key_up_listeners(rt, ts.key_up_nodes);
  if (later && more.instant) commit::add_causes(rt, Cause::Instant);
  // The build's reads become the turn's, and only the keys still read keep a seen box.
  ts.layout_reads = rt.commit_state.kept_reads;
  if (ts.layout_reads.empty()) {
    ts.seen_rects.clear();
    ts.selection_boxes = {};
    return;
  }
  std::erase_if(ts.seen_rects, [&](const auto& e) {
    return std::none_of(ts.layout_reads.begin(), ts.layout_reads.end(),
                        [&](const ReadRecord& r) { return r.key == e.first; });
  });
  if (!ts.seen_rects.contains(std::string(kSelectionKey))) ts.selection_boxes = {};
}

namespace {

// The wake handle's mark, taken.
bool take_live_wake(Core& rt) {
  return rt.wake->take_pending();
}

// A sink that asks for nothing: no request, motion flag or appearance change.
bool asks_nothing(const Tx& fx) {
  return fx.wakes.empty() && !fx.window_request && !fx.rich_copy && !fx.clear_copy &&
         fx.playground_requests.empty() && fx.clipboard_reads.empty() && fx.open_urls.empty() &&
         !fx.title && !fx.families && !fx.tape && !fx.blur && fx.popups.empty() &&
         fx.element_queries.empty() && fx.file_dialogs.empty() && !fx.window_size &&
         !fx.encode_srgb && !fx.glyph_switch && !fx.command && !fx.jump && !fx.reset_motion &&
         !fx.still_window && !fx.snap_frames && !fx.pin_scroll && !fx.spring && !fx.color_spring &&
         !fx.layout_curve && fx.reveals.empty() && fx.scroll_requests.empty() &&
         fx.text_flights.empty() && fx.launches.empty() && !fx.selection_request;
}

// The tooling's frame start, the live wake, fonts whose chosen families changed, and the
// effects left for the turn since the last one.
TurnLocal begin_turn(Core& rt, TurnState& ts) {
  ++ts.turn_count;
  TurnLocal t;
  t.idle_before = host::is_idle(rt) && !ts.turn_effects.has_requests() && !ts.turn_effects.instant;
  t.commits_before = rt.apply_state.commit_count;
  if (instrument::gate::on()) interaction::frame_begins(rt);

  if (rt.host_state.visible) t.live_woke = take_live_wake(rt);

  if (rt.text->follow_chosen()) {
    rt.memo.clear();
    rt.layout.mark_all_dirty();
    ts.dirty = true;
    ts.relayout = true;
  }

  t.fx = std::exchange(ts.effects, Tx{});
  t.more = std::exchange(ts.turn_effects, TurnFx{});
  ts.frame_mark = rt.text->generation();
  ts.snap = false;
  return t;
}

// The runtime clock: the time since the clock start, or the virtual clock moved by the turn's
// time with the headless videos and recorders.
void take_clock(Core& rt, TurnLocal& t, double total) {
  if (rt.clock_start) {
    const auto elapsed = std::chrono::steady_clock::now() - *rt.clock_start;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
    rt.now = double(secs.count()) + double(nanos.count()) / 1e9;
    return;
  }
  rt.now += total;
  media::video::headless_frame(rt.now);
  recorder::headless_frame();
  if (rt.host_state.visible) t.live_woke |= take_live_wake(rt);
}

void move_motion_clock(Core& rt, TurnState& ts, double advance, double dt) {
  // Catch-up: the motion clock reaches its target by `until` at the latest and never moves
  // backwards.
  if (ts.catch_up && !ts.frame_wanted) {
    const auto [until, target] = *ts.catch_up;
    const double s = rt.time_scale;
    const double gap =
        target - std::max(until - rt.now, 0.0) * s - rt.motion_time - (advance + dt) * s;
    rt.motion_time += std::max(gap, 0.0);
    rt.scene.set_time(rt.motion_time);
    if (rt.now >= until) ts.catch_up.reset();
  }
  if (advance > 0) {
    const double step = advance * rt.time_scale;
    rt.motion_time += step;
    rt.scene.set_time(rt.motion_time);
    scroll::skip_time(rt, float(step));
  }
  ts.motion_dt = dt * rt.time_scale;
  // Loops keep their phase when frames stall.
  settle::rebase_loops(rt);
}

// The wakes due by now leave the list; the host's immediate wake, taken over unless one is due,
// skips the poll hook.
void take_due_wakes(TurnState& ts, TurnLocal& t, double now) {
  t.timer_due = !ts.wake_times.empty() && ts.wake_times.front() <= now;
  t.skip_poll = frame_polled(ts.timer_wake, t.timer_due);
  ts.wake_times.erase(ts.wake_times.begin(),
                      std::upper_bound(ts.wake_times.begin(), ts.wake_times.end(), now));
}

void run_poll_hook(Core& rt, TurnLocal& t) {
  if (t.skip_poll) return;
  Tx sink = new_tx(rt);
  if (const std::optional<bool> answer = rt.run_poll(sink, rt.now)) {
    t.fx.merge(std::move(sink));
    t.changed = *answer;
    if (*answer) t.causes |= Cause::Poll;
  }
}

// The playground stage's steps and ticks.
void run_playground_stage(Core& rt, TurnLocal& t) {
  Tx sink = new_tx(rt);
  if (const std::optional<bool> answer = rt.run_playground(sink, rt.now)) {
    t.fx.merge(std::move(sink));
    if (*answer) {
      t.changed = true;
      t.causes |= Cause::Poll;
    }
  }
  // The keys the stage pressed are queued as stage presses.
  playground::queue_presses(rt);
  t.calm_poll = !t.changed && asks_nothing(t.fx) && !t.more.has_requests() && !t.more.instant &&
                !t.timer_due && !t.live_woke;
}

// Actions whose handlers must see the tree of the state they act on.
bool commits_first(input::ActionKind tag) {
  using enum input::ActionKind;
  return tag == KeyInput || tag == FileDrag || tag == KeyDown || tag == KeyUp || tag == TextInput ||
         tag == PasteContent;
}

// Notices whose change counts as a layout change, not a state change.
bool is_quiet(const input::Action& a) {
  using enum input::ActionKind;
  const input::ActionKind tag = input::kind_of(a);
  return tag == VisibleRange || tag == LayoutTx || tag == Layout ||
         (tag == DrawnLayoutTx && std::get<input::act::DrawnLayoutTx>(a).flag == 0);
}

// Before a commit-first action: the playground's requests, the commit when the state changed,
// then the reveals handlers asked for.
void commit_first(Core& rt, TurnState& ts, TurnLocal& t) {
  if (!t.fx.playground_requests.empty()) {
    playground::drain_requests(rt, t.fx);
    t.more.instant = true;
  }
  if (t.changed || ts.dirty) {
    if (ts.force_commit) {
      t.more.instant = true;
      t.fx.jump = true;
    }
    ts.snap |= t.fx.jump;
    scroll::capture_keeps(rt, t.fx);
    commit_for(rt, t.causes | Cause::Route | (ts.dirty ? Cause::Dirty : Cause::None), t.fx, t.more);
    scroll::anchor_virtual_rows(rt);
    t.causes = Cause::None;
  }
  if (!t.fx.reveals.empty()) {
    for (const el::tx::ScrollReveal& r : std::exchange(t.fx.reveals, {}))
      scroll::apply_reveal(rt, r, t.more.instant);
  }
  t.changed = false;
}

// The links handlers asked to open, kept for the end of the turn.
void take_links(TurnLocal& t) {
  for (el::tx::UrlRequest& u : t.fx.open_urls)
    t.links.push_back(std::move(u));
  t.fx.open_urls.clear();
}

// Runs an action outside the batch; a handled one changes the state.
void run_now(Core& rt, TurnLocal& t, const input::Queued& q) {
  if (input::run_action(rt, q, t.fx)) {
    t.changed = true;
    t.causes |= Cause::Input;
  }
}

// A window whose activation is queued before its first commit commits once first.
void commit_before_activation(Core& rt) {
  if (rt.apply_state.commit_count != 0) return;
  const std::vector<input::Queued>& queued = rt.input_state.actions.entries;
  if (std::any_of(queued.begin(), queued.end(), [](const input::Queued& q) {
        return q.kind() == input::ActionKind::WindowFocus;
      }))
    rt.run_commit(Tx{});
}

// The queued actions to run now, in order.
std::vector<input::Queued> take_actions(Core& rt, TurnState& ts, TurnLocal& t) {
  std::vector<input::Queued> batch = input::take_batch(rt, ts.drags_in_progress);
  t.no_actions = batch.empty();
  // File drops wait one turn for the rebuild when the state changed.
  const bool once = std::exchange(ts.deferred_once, false);
  if (!(t.changed || ts.dirty) || once ||
      std::none_of(batch.begin(), batch.end(), [](const input::Queued& q) {
        const auto* f = std::get_if<input::act::FileDrag>(&q.action);
        return f && f->kind != input::FileDragKind::Leave;
      }))
    return batch;
  ts.deferred_actions.clear();
  std::vector<input::Queued> rest;
  for (input::Queued& q : batch)
    (q.kind() == input::ActionKind::FileDrag ? ts.deferred_actions : rest).push_back(std::move(q));
  return rest;
}

// Runs a hover change, answering whether a handler ran; `changed` is cleared when it left the
// state equal to what it was and asked nothing of the turn, so that handlers which only look do
// not rebuild the view as the pointer crosses their elements.
bool run_hover_change(Core& rt, const input::Queued& q, Tx& fx, bool& changed) {
  bool handled = false;
  changed = rt.changes_state([&] { handled = input::run_action(rt, q, fx); });
  changed = changed || !asks_nothing(fx) || !fx.keeps.empty();
  return handled;
}

void dispatch_actions(Core& rt, TurnState& ts, TurnLocal& t,
                      const std::vector<input::Queued>& batch) {
  t.fx.selection = selection::selection_snapshot(rt);
  for (const input::Queued& q : batch) {
    const auto stamp = input::time::scope(q.time);
    if (commits_first(q.kind())) commit_first(rt, ts, t);
    bool changed = true;
    const bool answer = q.kind() == input::ActionKind::HoverChange
                            ? run_hover_change(rt, q, t.fx, changed)
                            : input::run_action(rt, q, t.fx);
    if (std::exchange(t.fx.instant, false)) t.more.instant = true;
    if (is_quiet(q.action)) {
      t.quiet |= answer;
    } else if (answer && changed) {
      t.changed = true;
      t.causes |= Cause::Input;
    }
    pick_elements(rt, t.fx, rt.handler_states());
    if (q.kind() == input::ActionKind::Hover) t.hover_ran = true;
    selection::take_selection_request(rt, t.fx);
  }
}

void take_links_and_requests(Core& rt, TurnLocal& t) {
  take_links(t);
  input::drain_requests(rt, t.fx);
}

void tell_selection_listeners(Core& rt, TurnLocal& t) {
  // Listeners hear of what the input did to the selection at once.
  for (input::Action& a : selection::reconcile_selection(rt))
    run_now(rt, t, input::Queued{std::move(a), input::time::current()});
  selection::take_selection_request(rt, t.fx);
  selection::publish_ranges(rt);
}

// A pop-up menu waiting to show ends the presses, drags and file drag in progress first; the
// hover changes that queues run at once.
void flush_pointer_for_popup(Core& rt, TurnState& ts, TurnLocal& t) {
  const input::PointerState& pointer = rt.input_state.pointer;
  if (ts.popup_queue.empty() || !(pointer.press_key || pointer.secondary_key || pointer.drag_out))
    return;
  input::flush_pointer(rt);
  for (const input::Queued& q : input::take_hover_changes(rt))
    run_now(rt, t, q);
  take_links_and_requests(rt, t);
}

// The file drops held back run first in the next turn, which does not hold them back again.
void requeue_deferred(Core& rt, TurnState& ts) {
  if (ts.deferred_actions.empty()) return;
  ts.deferred_once = true;
  input::requeue_first(rt, std::exchange(ts.deferred_actions, {}));
}

void keep_window_requests(TurnState& ts, TurnLocal& t) {
  // What the turn's handlers asked of the window stays for the host to take after the turn.
  if (t.fx.window_request && !ts.effects.window_request)
    ts.effects.window_request = t.fx.window_request;
  ts.effects.minimise |= std::exchange(t.fx.minimise, false);
}

bool any_scrolling(const Core& rt) {
  for (const auto& [id, s] : rt.scroll_stage.scrolls)
    if (s.in_motion()) return true;
  return false;
}

void add_text(base::FxHasher& h, const std::optional<std::string>& s) {
  h.add(s.has_value());
  if (s) h.add_bytes(*s);
}

// What the hover settle reads besides the node table, the scene and the paint build's tables,
// which the commit count, the table generation and the build count stand for.
uint64_t hover_inputs(const Core& rt) {
  base::FxHasher h;
  h.add(rt.apply_state.commit_count);
  h.add(rt.generation);
  h.add(rt.nodes.size());
  h.add(rt.paint_state.paint_builds);
  h.add(rt.host_state.reduced_motion);
  const input::PointerState& p = rt.input_state.pointer;
  h.add(p.inside);
  h.add_f32(p.x);
  h.add_f32(p.y);
  h.add(p.press_over);
  add_text(h, p.press_key);
  add_text(h, p.secondary_key);
  add_text(h, p.hover_key);
  h.add(p.hovered.size());
  for (const std::string& k : p.hovered)
    h.add_bytes(k);
  const input::InputState& in = rt.input_state;
  h.add(in.hovered_keys.size());
  for (const std::string& k : in.hovered_keys)
    h.add_bytes(k);
  h.add(in.hover_flips.size());
  for (const input::HoverFlip& f : in.hover_flips) {
    h.add_bytes(f.key);
    h.add(f.hovered);
    h.add(std::bit_cast<uint64_t>(f.due));
  }
  const TurnState& ts = rt.turn_state;
  h.add(ts.window_active ? uint64_t(*ts.window_active) + 1 : 0);
  h.add(ts.content_moving);
  h.add(rt.input_state.actions.size());
  return h.finish();
}

// Nothing has happened in the turn so far: no wake, hook change, action, reveal, caret follow,
// commit, stale read, link, pop-up menu or held-back action.
bool quiet_so_far(const Core& rt, const TurnLocal& t) {
  const TurnState& ts = rt.turn_state;
  return t.idle_before && t.calm_poll && t.no_actions && !t.resettle && !t.reveals && !t.follow &&
         !t.committed && rt.apply_state.commit_count == t.commits_before && !ts.reads_stale &&
         t.links.empty() && ts.popup_queue.empty() && ts.deferred_actions.empty();
}

void add_wake_delays(TurnState& ts, TurnLocal& t, double now) {
  el::tx::schedule_wakes(ts.wake_times, now, t.fx.wakes);
  t.fx.wakes.clear();
}

void mark_caret_moved(Core& rt, TurnState& ts) {
  if (ts.follow_caret && track_caret(rt)) ts.dirty = true;
}

// Whether the layout reads recorded by the last build went stale, and whether the selection's
// boxes moved.
void note_stale_reads(Core& rt, TurnState& ts) {
  bool stale = false;
  if (!ts.layout_reads.empty()) {
    if (any_scrolling(rt)) ts.read_idle = 0;
    if (ts.seen_rects.contains(std::string(kSelectionKey)) &&
        boxes_moved(ts.selection_boxes ? *ts.selection_boxes : std::vector<Box>{},
                    selection_rects(rt)))
      ts.dirty = true;
    stale = ts.read_idle > kIdleReadCommits ? false
                                            : check_layout_reads(rt, std::nullopt, nullptr, false);
  }
  ts.reads_stale = stale;
}

void check_content_aspect(TurnState& ts) {
  if (!ts.check_media_aspect) return;
  ts.check_media_aspect = false;
  if (!ts.aspect_changed.empty()) ts.relayout = true;
}

// The commit for the frame's own causes, when the decision makes one.
void commit_if_decided(Core& rt, TurnState& ts, TurnLocal& t) {
  const Decision d = decide_commit({
      .dirty = ts.dirty,
      .relayout = ts.relayout,
      .force = ts.force_commit,
      .changed = t.changed,
      .quiet = t.quiet,
      .stale = ts.reads_stale,
      .scrolling = any_scrolling(rt),
      .virtual_needed = [&rt] { return scroll::virtual_needs_window(rt); },
      .read_idle = ts.read_idle,
  });
  ts.read_idle = d.read_idle;
  if (d.relayout_only) t.more.relayout_markers[ts.relayout_variant ? 1 : 0] = true;
  t.committed = d.commit;
  if (!d.commit) return;
  if (ts.force_commit) {
    t.more.instant = true;
    t.fx.jump = true;
  }
  ts.snap = t.fx.jump;
  ts.layout_only =
      rt.apply_state.commit_count > 0 && !t.changed && !ts.dirty && !t.quiet && !ts.force_commit;
  scroll::capture_keeps(rt, t.fx);
  commit_for(rt, t.causes | d.causes, t.fx, t.more);
  scroll::anchor_virtual_rows(rt);
  ts.force_commit = false;
}

void queue_selection_changes(Core& rt) {
  // What the commit did to the selection reaches listeners in the next turn.
  for (input::Action& a : selection::reconcile_selection(rt))
    input::queue(rt, std::move(a));
}

// A caret that the request passes moved commits once more.
void commit_caret_follow(Core& rt, TurnState& ts, TurnLocal& t) {
  t.follow = ts.follow_caret;
  if (ts.follow_caret && track_caret(rt)) commit_for(rt, Cause::None, Tx{}, {});
  ts.follow_caret = false;
}

// Replays the frame's pointer against the layout when asked, or when the table holds the nodes
// the last build painted.
void settle_hover(Core& rt, TurnState& ts, TurnLocal& t) {
  t.resettle = ts.resettle_hover;
  if (!ts.resettle_hover && rt.paint_state.last_build_ids.size() != rt.nodes.size()) return;
  // The ids were listed by the last build, and no commit has changed the table since.
  bool same = ts.resettle_hover || (rt.paint_state.built_tables ==
                                    std::pair{rt.apply_state.commit_count, rt.generation});
  if (!same) same = paint::ids_listed(rt, rt.paint_state.always_build);
  // A quiet turn whose hover inputs are those of a settle that changed nothing settles to the
  // same result: nothing in the scene has moved since. Runtimes that build every paint list
  // settle every turn, as a check.
  if (same) {
    const uint64_t inputs = hover_inputs(rt);
    if (!(quiet_so_far(rt, t) && ts.hover_rest == inputs && !rt.paint_state.always_build)) {
      const bool changed = input::settle_hover(rt, 2);
      ts.hover_rest = !changed && hover_inputs(rt) == inputs ? std::optional(inputs) : std::nullopt;
    }
  }
  ts.resettle_hover = false;
}

void refresh_live_values(Core& rt, TurnState& ts, TurnLocal& t) {
  const bool force =
      t.live_woke || (rt.host_state.visible && (ts.live_pending || rt.wake->pending()));
  t.live_changed = refresh_live(rt, force);
}

// The frame's interaction lines and trace values, for the log, the probes and a motion trace.
void record_lines_and_traces(Core& rt, TurnFx& more) {
  if (more.lines) {
    for (std::string& line : *more.lines) {
      if (rt.input_state.probes) push_log_line(rt.log, line);
      if (quon::motion::MotionTrace* trace = rt.scene.trace()) trace->note(std::move(line));
    }
  }
  for (const TraceValue& v : more.traces) {
    input::event_log::record_probe(rt, v.name, v.kind, v.value);
    if (quon::motion::MotionTrace* trace = rt.scene.trace())
      trace->channel(v.name, v.kind, v.value);
  }
}

void run_settle_step(Core& rt, TurnState& ts, TurnLocal& t, double dt) {
  ts.motion_held = std::exchange(ts.hold_motion, false);
  ts.quiet = quiet_so_far(rt, t) && !t.live_changed && !ts.motion_held;
  const float step = ts.motion_held ? 0.0f : float(dt);
  t.animating = settle::run(rt, t.more.instant || ts.snap, step);
  ts.frame_mark = rt.text->generation() - ts.frame_mark;
}

// Whether another frame is wanted without anything else happening: motion, live values, or a
// virtual list still short of rows (for at most 12 frames).
void want_frame(Core& rt, TurnState& ts, TurnLocal& t) {
  bool retry = false;
  if (scroll::virtual_needs_window(rt)) {
    ++ts.window_retries;
    retry = ts.window_retries < kWindowRetries;
  } else {
    ts.window_retries = 0;
  }
  if (t.live_changed) ts.frame_reasons |= Reason::Live;
  if (rt.time_scale > 0) {
    if (retry) ts.frame_reasons |= Reason::Virtual;
    ts.frame_wanted = retry || t.live_changed || t.animating;
  } else {
    ts.frame_reasons = Reason::None;
    if (retry) ts.frame_reasons |= Reason::Virtual;
    ts.frame_wanted = retry;
  }
}

void report_frame(Core& rt) {
  if (instrument::gate::on()) interaction::built(rt);
}

void open_links(Core& rt, TurnLocal& t) {
  if (!t.links.empty()) open_url(rt, std::move(t.links));
}

}  // namespace

void run(Core& rt, double advance, double dt) {
  const double total = advance + dt;
  if (rt.clock_start) {
    turn(rt, total, advance, dt);
    return;
  }
  const double end = rt.now + total;
  auto boundary = [&]() -> std::optional<double> {
    const std::optional<double> w = next_wake(rt.turn_state.wake_times, rt.turn_state.catch_up);
    if (!w) return std::nullopt;
    const double b = std::fmax(*w, rt.now + kMinStep);
    if (!(b < end)) return std::nullopt;
    return b;
  };
  if (!boundary()) {
    turn(rt, total, advance, dt);
    return;
  }
  std::vector<input::Queued> held = input::take_queued(rt);
  double left = advance;
  while (const std::optional<double> b = boundary()) {
    const double step = *b - rt.now;
    const double a = std::min(step, left);
    turn(rt, step, a, step - a);
    left -= a;
  }
  input::requeue(rt, std::move(held));
  const double rest = end - rt.now;
  const double a = std::min(rest, left);
  turn(rt, rest, a, rest - a);
}

// One turn as its phases, in order. A phase is given the stage records it writes; those that
// commit or run handlers write through the whole runtime.
void turn(Core& rt, double total, double advance, double dt) {
  TurnState& ts = frame::own(rt);
  // 1. Open: actions the turn queues carry no input time until the turn ends; the tooling's
  // frame start, the live wake, fonts and the pending effects.
  input::time::Scope input_time(std::nullopt);
  TurnLocal t = begin_turn(rt, ts);
  // 2. Time: the clocks, then the wakes, hover flips and drag repeats that fell due.
  take_clock(rt, t, total);
  move_motion_clock(rt, ts, advance, dt);
  take_due_wakes(ts, t, rt.now);
  input::apply_due_hover_flips(rt, rt.now);
  input::queue_drag_repeat(rt, rt.now);
  // 3. Hooks.
  run_poll_hook(rt, t);
  run_playground_stage(rt, t);
  // 4. Dispatch: the queued actions, each commit-first one after a commit of what changed.
  commit_before_activation(rt);
  selection::update_virtual_windows(rt);
  input::queue_held_drag_end(rt);
  const std::vector<input::Queued> batch = take_actions(rt, ts, t);
  dispatch_actions(rt, ts, t, batch);
  take_links_and_requests(rt, t);
  tell_selection_listeners(rt, t);
  flush_pointer_for_popup(rt, ts, t);
  requeue_deferred(rt, ts);
  keep_window_requests(ts, t);
  // 5. Commit: at most once for the frame's own causes.
  add_wake_delays(ts, t, rt.now);
  settle::capture_text_flights(rt, t.fx.text_flights, t.fx.launches);
  mark_caret_moved(rt, ts);
  note_stale_reads(rt, ts);
  check_content_aspect(ts);
  commit_if_decided(rt, ts, t);
  // 6. Requests: scroll and reveal passes with their bounded commits, the selection and the
  // caret after them.
  request_passes(rt, t);
  queue_selection_changes(rt);
  commit_caret_follow(rt, ts, t);
  // 7. Settle: hover, live values, the tooling's lines and values, then the settle step.
  settle_hover(rt, ts, t);
  refresh_live_values(rt, ts, t);
  record_lines_and_traces(rt, t.more);
  run_settle_step(rt, ts, t, dt);
  // 8. Answer: whether another frame is wanted, the frame report and the links.
  want_frame(rt, ts, t);
  report_frame(rt);
  open_links(rt, t);
}

}  // namespace quon::runtime::frame
