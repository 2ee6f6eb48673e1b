// The frame entry and the turn: the clock, wakes and timers, the poll hook, the dispatch of the
// queued actions with a commit before keyboard, paste and file-drop actions, the commit
// decision, the request passes, live values, the settle step and the frame-wanted answer.
#include <algorithm>
#include <cmath>
#include <compare>
#include <iterator>
#include <utility>

#include "quon/motion/trace/motion_trace.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/decision.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_local.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/media/headless_clock.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"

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
  return a.tag == VisibleRange || a.tag == LayoutTx || a.tag == Layout ||
         (a.tag == DrawnLayoutTx && a.byte == 0);
}

bool any_scrolling(const Core& rt) {
  for (const auto& [id, s] : rt.scroll_stage.scrolls)
    if (s.in_motion()) return true;
  return false;
}

// The wake handle's mark, taken.
bool take_wake(Core& rt) {
  const bool was = rt.wake->pending();
  if (was) rt.wake->clear_pending();
  return was;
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
  if (log.size() >= kLogCap) log.erase(log.begin(), log.begin() + kLogDrop);
  log.push_back(std::move(line));
}

void commit_for(Core& rt, Cause c, const Tx& fx, const TurnFx& more) {
  const bool later = rt.apply_state.commit_count > 0;
  rt.commit_state.commit_causes |= c;
  rt.run_commit(fx);
  if (later && more.instant) rt.commit_state.commit_causes |= Cause::Instant;
  rt.anchor_virtual_rows();
  // The build's reads become the turn's, and only the keys still read keep a seen box.
  rt.turn_state.layout_reads = rt.commit_state.kept_reads;
  if (rt.turn_state.layout_reads.empty()) {
    rt.turn_state.seen_rects.clear();
    rt.turn_state.selection_boxes = {};
    return;
  }
  std::erase_if(rt.turn_state.seen_rects, [&](const auto& e) {
    return std::none_of(rt.turn_state.layout_reads.begin(), rt.turn_state.layout_reads.end(),
                        [&](const LayoutRead& r) { return r.key == e.first; });
  });
  if (!rt.turn_state.seen_rects.contains(std::string(kSelectionKey)))
    rt.turn_state.selection_boxes = {};
}

}  // namespace frame

void Core::frame(double advance, double dt) {
  const double total = advance + dt;
  if (clock_start) {
    turn(total, advance, dt);
    return;
  }
  const double end = now + total;
  auto boundary = [&]() -> std::optional<double> {
    const std::optional<double> w = ft::next_wake(turn_state.wake_times, turn_state.catch_up);
    if (!w) return std::nullopt;
    const double b = std::fmax(*w, now + ft::kMinStep);
    if (!(b < end)) return std::nullopt;
    return b;
  };
  if (!boundary()) {
    turn(total, advance, dt);
    return;
  }
  std::vector<input::Action> held = std::move(input_state.actions.actions);
  input_state.actions.actions.clear();
  double left = advance;
  while (const std::optional<double> b = boundary()) {
    const double step = *b - now;
    const double a = std::min(step, left);
    turn(step, a, step - a);
    left -= a;
  }
  input_state.actions.actions.insert(input_state.actions.actions.end(),
                                     std::make_move_iterator(held.begin()),
                                     std::make_move_iterator(held.end()));
  const double rest = end - now;
  const double a = std::min(rest, left);
  turn(rest, a, rest - a);
}

void Core::turn(double total, double advance, double dt) {
  ++turn_state.turn_count;
  input::time::Scope input_time(std::nullopt);
  TurnLocal t;

  if (host_state.visible) t.live_woke = take_wake(*this);

  if (text->follow_chosen()) {
    memo.clear();
    layout.mark_all_dirty();
    turn_state.dirty = true;
    turn_state.relayout = true;
  }

  t.fx = std::exchange(turn_state.effects, Tx{});
  t.more = std::exchange(turn_state.turn_effects, ft::TurnFx{});
  turn_state.frame_mark = text->generation();
  turn_state.snap = false;

  if (clock_start) {
    const auto elapsed = std::chrono::steady_clock::now() - *clock_start;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
    now = double(secs.count()) + double(nanos.count()) / 1e9;
  } else {
    now += total;
    media::headless_video_clock() = now;
    tooling::recorder_clock() = now;
    if (host_state.visible) t.live_woke |= take_wake(*this);
  }

  // Motion catch-up: the motion clock reaches its target by `until` at the latest and never
  // moves backwards.
  if (turn_state.catch_up && !turn_state.frame_wanted) {
    const auto [until, target] = *turn_state.catch_up;
    const double s = time_scale;
    const double gap = target - std::max(until - now, 0.0) * s - motion_time - (advance + dt) * s;
    motion_time += std::max(gap, 0.0);
    scene.set_time(motion_time);
    if (now >= until) turn_state.catch_up.reset();
  }
  if (advance > 0) {
    const double step = advance * time_scale;
    motion_time += step;
    scene.set_time(motion_time);
    turn_state.advanced += float(step);
    step_content_slides(float(step));
    step_scroll(float(step));
  }
  turn_state.motion_dt = dt * time_scale;
  // Loops keep their phase when frames stall.
  rebase_loops();

  // Timers.
  const bool timer_due = !turn_state.wake_times.empty() && turn_state.wake_times.front() <= now;
  const bool skip_poll = ft::frame_polled(turn_state.timer_wake, timer_due);
  turn_state.wake_times.erase(
      turn_state.wake_times.begin(),
      std::upper_bound(turn_state.wake_times.begin(), turn_state.wake_times.end(), now));

  // Hover flips whose time has come, in order.
  if (!turn_state.hover_flips.empty()) {
    const double threshold = now + 0.000001;
    std::vector<frame::HoverFlip> later;
    for (frame::HoverFlip& f : turn_state.hover_flips) {
      if (f.due > threshold) {
        later.push_back(std::move(f));
        continue;
      }
      std::erase(turn_state.hovered_keys, f.key);
      if (f.hovered) turn_state.hovered_keys.push_back(f.key);
      input_state.actions.push(
          input::Action::of(input::ActionKind::HoverChange, f.key, uint8_t(f.hovered)));
    }
    turn_state.hover_flips = std::move(later);
  }

  // Press-hold timer.
  if (turn_state.press_hold && turn_state.press_hold->second <= now + 0.000001) {
    const std::string key = std::move(turn_state.press_hold->first);
    turn_state.press_hold.reset();
    if (turn_state.press_key && *turn_state.press_key == key) {
      for (uint32_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].key_path != key || in_exiting_subtree(i)) continue;
        const Node& n = nodes[i];
        std::array<float, 2> origin{n.abs.x0, n.abs.y0};
        float s = 1;
        if (i < paint_state.presented_rects.size() && i < paint_state.presented_scales.size()) {
          origin = {paint_state.presented_rects[i][0], paint_state.presented_rects[i][1]};
          s = paint_state.presented_scales[i];
        }
        input::Action hold = input::Action::of(input::ActionKind::DragRepeat, key);
        hold.point = {(input_state.pointer.x - origin[0]) / s,
                      (input_state.pointer.y - origin[1]) / s};
        input_state.actions.push(std::move(hold));
        break;
      }
    }
  }

  // Poll hook.
  if (!skip_poll) {
    Tx sink = new_tx();
    if (const std::optional<bool> answer = run_poll(sink, now)) {
      t.fx.merge(std::move(sink));
      t.changed = *answer;
      if (*answer) t.causes |= ft::Cause::Poll;
    }
  }

  // A window whose activation is queued before its first commit commits once first.
  if (apply_state.commit_count == 0 &&
      std::any_of(input_state.actions.actions.begin(), input_state.actions.actions.end(),
                  [](const input::Action& a) { return a.tag == input::ActionKind::WindowFocus; })) {
    run_commit(Tx{});
  }

  frame::queue_held_drag_end(*this);

  // The queue in the order to run: drag ends right after their drag starts.
  std::vector<DragEnd> ends = std::move(*inbox);
  inbox->clear();
  std::vector<input::Action> ordered = input::order_drag_ends(
      std::move(input_state.actions.actions), std::move(ends), turn_state.drags_in_progress);
  input_state.actions.actions.clear();

  // File drops wait one turn for the rebuild when the state changed.
  const bool once = std::exchange(turn_state.deferred_once, false);
  if ((t.changed || turn_state.dirty) && !once &&
      std::any_of(ordered.begin(), ordered.end(), [](const input::Action& a) {
        return a.tag == input::ActionKind::FileDrag &&
               a.byte != uint8_t(input::FileDragKind::Leave);
      })) {
    turn_state.deferred_actions.clear();
    std::vector<input::Action> rest;
    for (input::Action& a : ordered)
      (a.tag == input::ActionKind::FileDrag ? turn_state.deferred_actions : rest)
          .push_back(std::move(a));
    ordered = std::move(rest);
  }

  for (const input::Action& a : ordered) {
    const std::optional<double> before = input::time::current();
    input::time::set_current(a.time);
    if (commits_first(a.tag)) {
      if (!t.fx.playground_requests.empty()) {
        // No playground stage is attached to this runtime: the requests are dropped.
        t.fx.playground_requests.clear();
        t.more.instant = true;
      }
      if (t.changed || turn_state.dirty) {
        if (turn_state.force_commit) {
          t.more.instant = true;
          t.fx.jump = true;
        }
        turn_state.snap |= t.fx.jump;
        update_sticky(t.fx);
        ft::commit_for(
            *this,
            t.causes | ft::Cause::Route | (turn_state.dirty ? ft::Cause::Dirty : ft::Cause::None),
            t.fx, t.more);
        t.causes = ft::Cause::None;
      }
      if (!t.fx.scroll_requests.empty()) {
        drop_scroll_anchors();
        for (const el::tx::ScrollRequest& r : std::exchange(t.fx.scroll_requests, {}))
          sync_horizontal_scroll(r, t.more.instant);
      }
      t.changed = false;
    }
    const bool answer = run_action(a, t.fx);
    if (is_quiet(a)) {
      t.quiet |= answer;
    } else if (answer) {
      t.changed = true;
      t.causes |= ft::Cause::Input;
    }
    pick_elements(t.fx, handler_states());
    if (a.tag == input::ActionKind::Hover) t.hover_ran = true;
    input::time::set_current(before);
  }

  auto take_links = [&] {
    for (el::tx::UrlRequest& u : t.fx.open_urls)
      t.links.push_back(std::move(u));
    t.fx.open_urls.clear();
  };
  take_links();
  drain_requests(t.fx);

  if (!turn_state.popup_queue.empty() &&
      (turn_state.press_key || turn_state.grab_key || turn_state.pointer_state != 0)) {
    flush_pointer();
    std::vector<input::Action> queued = std::move(input_state.actions.actions);
    input_state.actions.actions.clear();
    for (input::Action& a : queued) {
      if (a.tag != input::ActionKind::HoverChange) {
        input_state.actions.actions.push_back(std::move(a));
      } else if (run_action(a, t.fx)) {
        t.changed = true;
        t.causes |= ft::Cause::Input;
      }
    }
    take_links();
    drain_requests(t.fx);
  }

  if (!turn_state.deferred_actions.empty()) {
    turn_state.deferred_once = true;
    input_state.actions.prepend(std::exchange(turn_state.deferred_actions, {}));
  }

  // Second half: the commit decision and the end of the turn.
  el::tx::schedule_wakes(turn_state.wake_times, now, t.fx.wakes);
  t.fx.wakes.clear();
  // Departing texts are captured as they are drawn now, before a commit changes the tree.
  capture_text_flights(t.fx.text_flights, t.fx.launches);

  if (turn_state.follow_caret && track_caret()) turn_state.dirty = true;

  bool stale = false;
  if (!turn_state.layout_reads.empty()) {
    if (any_scrolling(*this)) turn_state.read_idle = 0;
    if (turn_state.seen_rects.contains(std::string(kSelectionKey)) &&
        ft::boxes_moved(
            turn_state.selection_boxes ? *turn_state.selection_boxes : std::vector<Box>{},
            selection_rects()))
      turn_state.dirty = true;
    stale = turn_state.read_idle > ft::kIdleReadCommits
                ? false
                : check_layout_reads(std::nullopt, nullptr, false);
  }
  turn_state.reads_stale = stale;

  if (turn_state.check_media_aspect) {
    turn_state.check_media_aspect = false;
    if (!turn_state.aspect_changed.empty()) turn_state.relayout = true;
  }

  const ft::Decision d = ft::decide_commit({
      .dirty = turn_state.dirty,
      .relayout = turn_state.relayout,
      .force = turn_state.force_commit,
      .changed = t.changed,
      .quiet = t.quiet,
      .stale = stale,
      .scrolling = any_scrolling(*this),
      .virtual_needed = [this] { return virtual_needs_window(); },
      .read_idle = turn_state.read_idle,
  });
  turn_state.read_idle = d.read_idle;
  if (d.relayout_only) t.more.relayout_markers[turn_state.relayout_variant ? 1 : 0] = true;
  if (d.commit) {
    if (turn_state.force_commit) {
      t.more.instant = true;
      t.fx.jump = true;
    }
    turn_state.snap = t.fx.jump;
    turn_state.layout_only = apply_state.commit_count > 0 && !t.changed && !turn_state.dirty &&
                             !t.quiet && !turn_state.force_commit;
    update_sticky(t.fx);
    ft::commit_for(*this, t.causes | d.causes, t.fx, t.more);
    turn_state.force_commit = false;
  }

  ft::request_passes(*this, t);

  if (turn_state.follow_caret && track_caret()) ft::commit_for(*this, ft::Cause::None, Tx{}, {});
  turn_state.follow_caret = false;

  if (turn_state.resettle_hover || paint_state.last_build_ids.size() == nodes.size()) {
    bool same = turn_state.resettle_hover;
    if (!same) {
      same = std::equal(nodes.begin(), nodes.end(), paint_state.last_build_ids.begin(),
                        [](const Node& n, NodeId id) { return n.id == id; });
    }
    if (same) settle_hover(2);
    turn_state.resettle_hover = false;
  }

  const bool force_live =
      t.live_woke || (host_state.visible && (turn_state.live_pending || wake->pending()));
  const bool live_changed = refresh_live(force_live);

  if (t.more.lines) {
    for (std::string& line : *t.more.lines) {
      if (input_state.probes) ft::push_log_line(log, line);
      if (motion::MotionTrace* trace = scene.trace()) trace->note(std::move(line));
    }
  }
  for (const ft::TraceValue& v : t.more.traces) {
    if (input_state.probes) (*input_state.probes)[v.name] = v.value;
    if (motion::MotionTrace* trace = scene.trace()) trace->channel(v.name, v.kind, v.value);
  }

  turn_state.motion_held = std::exchange(turn_state.hold_motion, false);
  const float step = turn_state.motion_held ? 0.0f : float(dt);
  const bool animating = settle(t.more.instant || turn_state.snap, step);
  turn_state.frame_mark = text->generation() - turn_state.frame_mark;

  bool retry = false;
  if (virtual_needs_window()) {
    ++turn_state.window_retries;
    retry = turn_state.window_retries < ft::kWindowRetries;
  } else {
    turn_state.window_retries = 0;
  }

  if (live_changed) turn_state.frame_reasons |= ft::Reason::Live;
  if (time_scale > 0) {
    if (retry) turn_state.frame_reasons |= ft::Reason::Virtual;
    turn_state.frame_wanted = retry || live_changed || animating;
  } else {
    turn_state.frame_reasons = ft::Reason::None;
    if (retry) turn_state.frame_reasons |= ft::Reason::Virtual;
    turn_state.frame_wanted = retry;
  }

  if (!t.links.empty()) open_url(std::move(t.links));
}

}  // namespace quon::runtime
