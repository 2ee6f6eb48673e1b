// The frame entry and the turn: the clock, wakes and timers, the poll hook, the dispatch of the
// queued actions with a commit before keyboard, paste and file-drop actions, the commit
// decision, the request passes, live values, the settle step and the frame-wanted answer.
#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <iterator>
#include <utility>

#include "base/fx_hash.h"
#include "quon/media/headless_clock.h"
#include "quon/motion/trace/motion_trace.h"
#include "quon/recorder/headless.h"
#include "quon/runtime/apply/apply_state.h"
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
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/input_state.h"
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
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/tables.h"
#include "quon/tooling/interaction/gate.h"

namespace quon::runtime {

namespace ft = frame;

namespace {

using ft::TurnLocal;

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

bool any_scrolling(const Core& rt) {
  for (const auto& [id, s] : rt.scroll_stage.scrolls)
    if (s.in_motion()) return true;
  return false;
}

// The wake handle's mark, taken.
bool take_wake(Core& rt) {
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
  const frame::TurnState& ts = rt.turn_state;
  h.add(ts.hovered_keys.size());
  for (const std::string& k : ts.hovered_keys)
    h.add_bytes(k);
  h.add(ts.hover_flips.size());
  for (const frame::HoverFlip& f : ts.hover_flips) {
    h.add_bytes(f.key);
    h.add(f.hovered);
    h.add(std::bit_cast<uint64_t>(f.due));
  }
  h.add(ts.window_active ? uint64_t(*ts.window_active) + 1 : 0);
  h.add(ts.content_moving);
  h.add(rt.input_state.actions.size());
  return h.finish();
}

}  // namespace

namespace frame {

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
  const bool later = rt.apply_state.commit_count > 0;
  rt.commit_state.commit_causes |= c;
  if (tooling::interaction::gate::on()) interaction::committed(rt, uint16_t(c));
  rt.run_commit(fx);
  scroll::pin_kept_bottoms(rt);
  // Runtimes that build every paint list look at every node, as a check.
  rt.input_state.key_up_listeners =
      !paint::kept_nodes(
           rt, rt.turn_state.key_up_nodes,
           [](const Node& n) {
             return n.focus_spec && bool(n.focus_spec->keys[element::FocusSpec::kKeyUpSlot]);
           },
           rt.paint_state.always_build)
           .empty();
  if (later && more.instant) rt.commit_state.commit_causes |= Cause::Instant;
  // The build's reads become the turn's, and only the keys still read keep a seen box.
  rt.turn_state.layout_reads = rt.commit_state.kept_reads;
  if (rt.turn_state.layout_reads.empty()) {
    rt.turn_state.seen_rects.clear();
    rt.turn_state.selection_boxes = {};
    return;
  }
  std::erase_if(rt.turn_state.seen_rects, [&](const auto& e) {
    return std::none_of(rt.turn_state.layout_reads.begin(), rt.turn_state.layout_reads.end(),
                        [&](const ReadRecord& r) { return r.key == e.first; });
  });
  if (!rt.turn_state.seen_rects.contains(std::string(kSelectionKey)))
    rt.turn_state.selection_boxes = {};
}

}  // namespace frame

void frame::run(Core& rt, double advance, double dt) {
  const double total = advance + dt;
  if (rt.clock_start) {
    turn(rt, total, advance, dt);
    return;
  }
  const double end = rt.now + total;
  auto boundary = [&]() -> std::optional<double> {
    const std::optional<double> w = ft::next_wake(rt.turn_state.wake_times, rt.turn_state.catch_up);
    if (!w) return std::nullopt;
    const double b = std::fmax(*w, rt.now + ft::kMinStep);
    if (!(b < end)) return std::nullopt;
    return b;
  };
  if (!boundary()) {
    turn(rt, total, advance, dt);
    return;
  }
  std::vector<input::Queued> held = rt.input_state.actions.take();
  double left = advance;
  while (const std::optional<double> b = boundary()) {
    const double step = *b - rt.now;
    const double a = std::min(step, left);
    turn(rt, step, a, step - a);
    left -= a;
  }
  for (input::Queued& q : held)
    rt.input_state.actions.push_queued(std::move(q));
  const double rest = end - rt.now;
  const double a = std::min(rest, left);
  turn(rt, rest, a, rest - a);
}

void frame::turn(Core& rt, double total, double advance, double dt) {
  ++rt.turn_state.turn_count;
  input::time::Scope input_time(std::nullopt);
  TurnLocal t;
  // Nothing waited for this turn: the host would not have asked for it.
  const bool idle_before = host::is_idle(rt) && !rt.turn_state.turn_effects.has_requests() &&
                           !rt.turn_state.turn_effects.instant;
  const uint64_t commits_before = rt.apply_state.commit_count;
  if (tooling::interaction::gate::on()) interaction::frame_begins(rt);

  if (rt.host_state.visible) t.live_woke = take_wake(rt);

  if (rt.text->follow_chosen()) {
    rt.memo.clear();
    rt.layout.mark_all_dirty();
    rt.turn_state.dirty = true;
    rt.turn_state.relayout = true;
  }

  t.fx = std::exchange(rt.turn_state.effects, Tx{});
  t.more = std::exchange(rt.turn_state.turn_effects, ft::TurnFx{});
  rt.turn_state.frame_mark = rt.text->generation();
  rt.turn_state.snap = false;

  if (rt.clock_start) {
    const auto elapsed = std::chrono::steady_clock::now() - *rt.clock_start;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
    rt.now = double(secs.count()) + double(nanos.count()) / 1e9;
  } else {
    rt.now += total;
    media::video::headless_frame(rt.now);
    recorder::headless_frame();
    if (rt.host_state.visible) t.live_woke |= take_wake(rt);
  }

  // Motion catch-up: the motion clock reaches its target by `until` at the latest and never
  // moves backwards.
  if (rt.turn_state.catch_up && !rt.turn_state.frame_wanted) {
    const auto [until, target] = *rt.turn_state.catch_up;
    const double s = rt.time_scale;
    const double gap =
        target - std::max(until - rt.now, 0.0) * s - rt.motion_time - (advance + dt) * s;
    rt.motion_time += std::max(gap, 0.0);
    rt.scene.set_time(rt.motion_time);
    if (rt.now >= until) rt.turn_state.catch_up.reset();
  }
  if (advance > 0) {
    const double step = advance * rt.time_scale;
    rt.motion_time += step;
    rt.scene.set_time(rt.motion_time);
    rt.scroll_stage.scroll_time += float(step);
    scroll::step_content_slides(rt, float(step));
    scroll::step_scroll(rt, float(step));
  }
  rt.turn_state.motion_dt = dt * rt.time_scale;
  // Loops keep their phase when frames stall.
  rebase_loops(rt);

  // Timers.
  const bool timer_due =
      !rt.turn_state.wake_times.empty() && rt.turn_state.wake_times.front() <= rt.now;
  const bool skip_poll = ft::frame_polled(rt.turn_state.timer_wake, timer_due);
  rt.turn_state.wake_times.erase(
      rt.turn_state.wake_times.begin(),
      std::upper_bound(rt.turn_state.wake_times.begin(), rt.turn_state.wake_times.end(), rt.now));

  // Hover flips whose time has come, in order.
  if (!rt.turn_state.hover_flips.empty()) {
    const double threshold = rt.now + 0.000001;
    std::vector<frame::HoverFlip> later;
    for (frame::HoverFlip& f : rt.turn_state.hover_flips) {
      if (f.due > threshold) {
        later.push_back(std::move(f));
        continue;
      }
      std::erase(rt.turn_state.hovered_keys, f.key);
      if (f.hovered) rt.turn_state.hovered_keys.push_back(f.key);
      rt.input_state.actions.push(input::act::HoverChange{f.key, f.hovered});
    }
    rt.turn_state.hover_flips = std::move(later);
  }

  // A drag step repeated for the held press.
  input::PointerState& pointer = rt.input_state.pointer;
  if (pointer.drag_repeat && !(rt.now + 0.000001 < pointer.drag_repeat->due)) {
    pointer.drag_repeat.reset();
    if (pointer.press_key)
      if (const std::optional<uint32_t> n = focus::node_by_key(rt, *pointer.press_key)) {
        element::Drag d = input::drag_at(rt, *n, pointer.inside ? pointer.x : pointer.press_x,
                                         pointer.inside ? pointer.y : pointer.press_y);
        d.phase = element::Drag::Phase::Move;
        rt.input_state.actions.push(input::act::DragRepeat{*pointer.press_key, pointer.button, d});
      }
  }

  // Poll hook.
  if (!skip_poll) {
    Tx sink = new_tx(rt);
    if (const std::optional<bool> answer = rt.run_poll(sink, rt.now)) {
      t.fx.merge(std::move(sink));
      t.changed = *answer;
      if (*answer) t.causes |= ft::Cause::Poll;
    }
  }

  // The playground stage's steps and ticks; the keys they pressed are queued as stage presses.
  {
    Tx sink = new_tx(rt);
    if (const std::optional<bool> answer = rt.run_playground(sink, rt.now)) {
      t.fx.merge(std::move(sink));
      if (*answer) {
        t.changed = true;
        t.causes |= ft::Cause::Poll;
      }
    }
    playground::queue_presses(rt);
  }

  const bool calm_poll = !t.changed && asks_nothing(t.fx) && !t.more.has_requests() &&
                         !t.more.instant && !timer_due && !t.live_woke;

  // A window whose activation is queued before its first commit commits once first.
  if (rt.apply_state.commit_count == 0 &&
      std::any_of(
          rt.input_state.actions.entries.begin(), rt.input_state.actions.entries.end(),
          [](const input::Queued& q) { return q.kind() == input::ActionKind::WindowFocus; })) {
    rt.run_commit(Tx{});
  }

  selection::update_virtual_windows(rt);

  frame::queue_held_drag_end(rt);

  // The queue in the order to run: drag ends right after their drag starts.
  std::vector<input::DragEndEntry> ends = std::move(*rt.inbox);
  rt.inbox->clear();
  std::vector<input::Queued> ordered = input::order_drag_ends(
      rt.input_state.actions.take(), std::move(ends), rt.turn_state.drags_in_progress);
  const bool no_actions = ordered.empty();

  // File drops wait one turn for the rebuild when the state changed.
  const bool once = std::exchange(rt.turn_state.deferred_once, false);
  if ((t.changed || rt.turn_state.dirty) && !once &&
      std::any_of(ordered.begin(), ordered.end(), [](const input::Queued& q) {
        const auto* f = std::get_if<input::act::FileDrag>(&q.action);
        return f && f->kind != input::FileDragKind::Leave;
      })) {
    rt.turn_state.deferred_actions.clear();
    std::vector<input::Queued> rest;
    for (input::Queued& q : ordered)
      (q.kind() == input::ActionKind::FileDrag ? rt.turn_state.deferred_actions : rest)
          .push_back(std::move(q));
    ordered = std::move(rest);
  }

  t.fx.selection = selection::selection_snapshot(rt);
  for (const input::Queued& q : ordered) {
    const input::Action& a = q.action;
    const auto stamp = input::time::scope(q.time);
    if (commits_first(q.kind())) {
      if (!t.fx.playground_requests.empty()) {
        playground::drain_requests(rt, t.fx);
        t.more.instant = true;
      }
      if (t.changed || rt.turn_state.dirty) {
        if (rt.turn_state.force_commit) {
          t.more.instant = true;
          t.fx.jump = true;
        }
        rt.turn_state.snap |= t.fx.jump;
        scroll::capture_keeps(rt, t.fx);
        ft::commit_for(rt,
                       t.causes | ft::Cause::Route |
                           (rt.turn_state.dirty ? ft::Cause::Dirty : ft::Cause::None),
                       t.fx, t.more);
        scroll::anchor_virtual_rows(rt);
        t.causes = ft::Cause::None;
      }
      if (!t.fx.reveals.empty()) {
        for (const el::tx::ScrollReveal& r : std::exchange(t.fx.reveals, {}))
          scroll::apply_reveal(rt, r, t.more.instant);
      }
      t.changed = false;
    }
    const bool answer = run_action(rt, q, t.fx);
    if (std::exchange(t.fx.instant, false)) t.more.instant = true;
    if (is_quiet(a)) {
      t.quiet |= answer;
    } else if (answer) {
      t.changed = true;
      t.causes |= ft::Cause::Input;
    }
    pick_elements(rt, t.fx, rt.handler_states());
    if (q.kind() == input::ActionKind::Hover) t.hover_ran = true;
    selection::take_selection_request(rt, t.fx);
  }

  auto take_links = [&] {
    for (el::tx::UrlRequest& u : t.fx.open_urls)
      t.links.push_back(std::move(u));
    t.fx.open_urls.clear();
  };
  take_links();
  input::drain_requests(rt, t.fx);
  // Listeners hear of what the input did to the selection at once.
  for (input::Action& a : selection::reconcile_selection(rt)) {
    const input::Queued q{std::move(a), input::time::current()};
    if (run_action(rt, q, t.fx)) {
      t.changed = true;
      t.causes |= ft::Cause::Input;
    }
  }
  selection::take_selection_request(rt, t.fx);
  selection::publish_ranges(rt);

  if (!rt.turn_state.popup_queue.empty() &&
      (pointer.press_key || pointer.secondary_key || pointer.drag_out)) {
    input::flush_pointer(rt);
    for (input::Queued& q : rt.input_state.actions.take()) {
      if (q.kind() != input::ActionKind::HoverChange) {
        rt.input_state.actions.push_queued(std::move(q));
      } else if (run_action(rt, q, t.fx)) {
        t.changed = true;
        t.causes |= ft::Cause::Input;
      }
    }
    take_links();
    input::drain_requests(rt, t.fx);
  }

  if (!rt.turn_state.deferred_actions.empty()) {
    rt.turn_state.deferred_once = true;
    rt.input_state.actions.prepend(std::exchange(rt.turn_state.deferred_actions, {}));
  }

  // What the turn's handlers asked of the window stays for the host to take after the turn.
  if (t.fx.window_request && !rt.turn_state.effects.window_request)
    rt.turn_state.effects.window_request = t.fx.window_request;
  rt.turn_state.effects.minimise |= std::exchange(t.fx.minimise, false);

  // Second half: the commit decision and the end of the turn.
  el::tx::schedule_wakes(rt.turn_state.wake_times, rt.now, t.fx.wakes);
  t.fx.wakes.clear();
  // Departing texts are captured as they are drawn now, before a commit changes the tree.
  settle::capture_text_flights(rt, t.fx.text_flights, t.fx.launches);

  if (rt.turn_state.follow_caret && track_caret(rt)) rt.turn_state.dirty = true;

  bool stale = false;
  if (!rt.turn_state.layout_reads.empty()) {
    if (any_scrolling(rt)) rt.turn_state.read_idle = 0;
    if (rt.turn_state.seen_rects.contains(std::string(kSelectionKey)) &&
        ft::boxes_moved(
            rt.turn_state.selection_boxes ? *rt.turn_state.selection_boxes : std::vector<Box>{},
            selection_rects(rt)))
      rt.turn_state.dirty = true;
    stale = rt.turn_state.read_idle > ft::kIdleReadCommits
                ? false
                : check_layout_reads(rt, std::nullopt, nullptr, false);
  }
  rt.turn_state.reads_stale = stale;

  if (rt.turn_state.check_media_aspect) {
    rt.turn_state.check_media_aspect = false;
    if (!rt.turn_state.aspect_changed.empty()) rt.turn_state.relayout = true;
  }

  const ft::Decision d = ft::decide_commit({
      .dirty = rt.turn_state.dirty,
      .relayout = rt.turn_state.relayout,
      .force = rt.turn_state.force_commit,
      .changed = t.changed,
      .quiet = t.quiet,
      .stale = stale,
      .scrolling = any_scrolling(rt),
      .virtual_needed = [&rt] { return scroll::virtual_needs_window(rt); },
      .read_idle = rt.turn_state.read_idle,
  });
  rt.turn_state.read_idle = d.read_idle;
  if (d.relayout_only) t.more.relayout_markers[rt.turn_state.relayout_variant ? 1 : 0] = true;
  if (d.commit) {
    if (rt.turn_state.force_commit) {
      t.more.instant = true;
      t.fx.jump = true;
    }
    rt.turn_state.snap = t.fx.jump;
    rt.turn_state.layout_only = rt.apply_state.commit_count > 0 && !t.changed &&
                                !rt.turn_state.dirty && !t.quiet && !rt.turn_state.force_commit;
    scroll::capture_keeps(rt, t.fx);
    ft::commit_for(rt, t.causes | d.causes, t.fx, t.more);
    scroll::anchor_virtual_rows(rt);
    rt.turn_state.force_commit = false;
  }

  const bool reveals = !rt.turn_state.row_reveals.empty() || rt.turn_state.reveal_caret;
  ft::request_passes(rt, t);
  // What the commit did to the selection reaches listeners in the next turn.
  for (input::Action& a : selection::reconcile_selection(rt))
    rt.input_state.actions.push(std::move(a));

  const bool follow = rt.turn_state.follow_caret;
  if (rt.turn_state.follow_caret && track_caret(rt)) ft::commit_for(rt, ft::Cause::None, Tx{}, {});
  rt.turn_state.follow_caret = false;

  const bool resettle = rt.turn_state.resettle_hover;
  if (rt.turn_state.resettle_hover || rt.paint_state.last_build_ids.size() == rt.nodes.size()) {
    // The ids were listed by the last build, and no commit has changed the table since.
    bool same =
        rt.turn_state.resettle_hover ||
        (rt.paint_state.built_tables == std::pair{rt.apply_state.commit_count, rt.generation});
    if (!same) same = paint::ids_listed(rt, rt.paint_state.always_build);
    // A quiet turn whose hover inputs are those of a settle that changed nothing settles to
    // the same result: nothing in the scene has moved since. Runtimes that build every paint
    // list settle every turn, as a check.
    const bool quiet_so_far =
        idle_before && calm_poll && no_actions && !resettle && !reveals && !follow && !d.commit &&
        rt.apply_state.commit_count == commits_before && !rt.turn_state.reads_stale &&
        t.links.empty() && rt.turn_state.popup_queue.empty() &&
        rt.turn_state.deferred_actions.empty();
    if (same) {
      const uint64_t inputs = hover_inputs(rt);
      if (!(quiet_so_far && rt.turn_state.hover_rest == inputs && !rt.paint_state.always_build)) {
        const bool changed = input::settle_hover(rt, 2);
        rt.turn_state.hover_rest =
            !changed && hover_inputs(rt) == inputs ? std::optional(inputs) : std::nullopt;
      }
    }
    rt.turn_state.resettle_hover = false;
  }

  const bool force_live =
      t.live_woke || (rt.host_state.visible && (rt.turn_state.live_pending || rt.wake->pending()));
  const bool live_changed = refresh_live(rt, force_live);

  if (t.more.lines) {
    for (std::string& line : *t.more.lines) {
      if (rt.input_state.probes) ft::push_log_line(rt.log, line);
      if (motion::MotionTrace* trace = rt.scene.trace()) trace->note(std::move(line));
    }
  }
  for (const ft::TraceValue& v : t.more.traces) {
    if (rt.input_state.probes) (*rt.input_state.probes)[v.name] = {v.kind, v.value};
    if (motion::MotionTrace* trace = rt.scene.trace()) trace->channel(v.name, v.kind, v.value);
  }

  rt.turn_state.motion_held = std::exchange(rt.turn_state.hold_motion, false);
  rt.turn_state.quiet = idle_before && calm_poll && no_actions && !resettle && !live_changed &&
                        !reveals && !follow && rt.apply_state.commit_count == commits_before &&
                        !d.commit && !rt.turn_state.reads_stale && t.links.empty() &&
                        rt.turn_state.popup_queue.empty() &&
                        rt.turn_state.deferred_actions.empty() && !rt.turn_state.motion_held;
  const float step = rt.turn_state.motion_held ? 0.0f : float(dt);
  const bool animating = settle::run(rt, t.more.instant || rt.turn_state.snap, step);
  rt.turn_state.frame_mark = rt.text->generation() - rt.turn_state.frame_mark;
  if (tooling::interaction::gate::on()) interaction::built(rt);

  bool retry = false;
  if (scroll::virtual_needs_window(rt)) {
    ++rt.turn_state.window_retries;
    retry = rt.turn_state.window_retries < ft::kWindowRetries;
  } else {
    rt.turn_state.window_retries = 0;
  }

  if (live_changed) rt.turn_state.frame_reasons |= ft::Reason::Live;
  if (rt.time_scale > 0) {
    if (retry) rt.turn_state.frame_reasons |= ft::Reason::Virtual;
    rt.turn_state.frame_wanted = retry || live_changed || animating;
  } else {
    rt.turn_state.frame_reasons = ft::Reason::None;
    if (retry) rt.turn_state.frame_reasons |= ft::Reason::Virtual;
    rt.turn_state.frame_wanted = retry;
  }

  if (!t.links.empty()) open_url(rt, std::move(t.links));
}

}  // namespace quon::runtime
