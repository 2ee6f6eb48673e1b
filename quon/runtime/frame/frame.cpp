// The frame entry and the turn: the clock, wakes and timers, the poll hook, the dispatch of the
// queued actions with a commit before keyboard, paste and file-drop actions, the commit
// decision, the request passes, live values, the settle step and the frame-wanted answer.
#include <algorithm>
#include <cmath>
#include <compare>
#include <iterator>
#include <utility>

#include "quon/motion/trace/motion_trace.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/decision.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_local.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/media/headless_clock.h"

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
  for (const auto& [id, s] : rt.scrolls)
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
  const bool later = rt.commit_count > 0;
  rt.commit_causes |= c;
  rt.run_commit(fx);
  if (later && more.instant) rt.commit_causes |= Cause::Instant;
  rt.anchor_virtual_rows();
  // The build's reads become the turn's, and only the keys still read keep a seen box.
  rt.layout_reads = rt.kept_reads;
  if (rt.layout_reads.empty()) {
    rt.seen_rects.clear();
    rt.selection_boxes = {};
    return;
  }
  std::erase_if(rt.seen_rects, [&](const auto& e) {
    return std::none_of(rt.layout_reads.begin(), rt.layout_reads.end(),
                        [&](const LayoutRead& r) { return r.key == e.first; });
  });
  if (!rt.seen_rects.contains(std::string(kSelectionKey))) rt.selection_boxes = {};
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
    const std::optional<double> w = ft::next_wake(wake_times, catch_up);
    if (!w) return std::nullopt;
    const double b = std::fmax(*w, now + ft::kMinStep);
    if (!(b < end)) return std::nullopt;
    return b;
  };
  if (!boundary()) {
    turn(total, advance, dt);
    return;
  }
  std::vector<input::Action> held = std::move(actions.actions);
  actions.actions.clear();
  double left = advance;
  while (const std::optional<double> b = boundary()) {
    const double step = *b - now;
    const double a = std::min(step, left);
    turn(step, a, step - a);
    left -= a;
  }
  actions.actions.insert(actions.actions.end(), std::make_move_iterator(held.begin()),
                         std::make_move_iterator(held.end()));
  const double rest = end - now;
  const double a = std::min(rest, left);
  turn(rest, a, rest - a);
}

void Core::turn(double total, double advance, double dt) {
  ++turn_count;
  input::time::Scope input_time(std::nullopt);
  TurnLocal t;

  if (visible) t.live_woke = take_wake(*this);

  if (text->follow_chosen()) {
    memo.clear();
    layout.mark_all_dirty();
    dirty = true;
    relayout = true;
  }

  t.fx = std::exchange(effects, Tx{});
  t.more = std::exchange(turn_effects, ft::TurnFx{});
  frame_mark = text->generation();
  snap = false;

  if (clock_start) {
    const auto elapsed = std::chrono::steady_clock::now() - *clock_start;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
    now = double(secs.count()) + double(nanos.count()) / 1e9;
  } else {
    now += total;
    media::headless_video_clock() = now;
    tooling::recorder_clock() = now;
    if (visible) t.live_woke |= take_wake(*this);
  }

  // Motion catch-up: the motion clock reaches its target by `until` at the latest and never
  // moves backwards.
  if (catch_up && !frame_wanted) {
    const auto [until, target] = *catch_up;
    const double s = time_scale;
    const double gap = target - std::max(until - now, 0.0) * s - motion_time - (advance + dt) * s;
    motion_time += std::max(gap, 0.0);
    scene.set_time(motion_time);
    if (now >= until) catch_up.reset();
  }
  if (advance > 0) {
    const double step = advance * time_scale;
    motion_time += step;
    scene.set_time(motion_time);
    advanced += float(step);
    step_content_slides(float(step));
    step_scroll(float(step));
  }
  motion_dt = dt * time_scale;
  // Loops keep their phase when frames stall.
  rebase_loops();

  // Timers.
  const bool timer_due = !wake_times.empty() && wake_times.front() <= now;
  const bool skip_poll = ft::frame_polled(timer_wake, timer_due);
  wake_times.erase(wake_times.begin(), std::upper_bound(wake_times.begin(), wake_times.end(), now));

  // Hover flips whose time has come, in order.
  if (!hover_flips.empty()) {
    const double threshold = now + 0.000001;
    std::vector<HoverFlip> later;
    for (HoverFlip& f : hover_flips) {
      if (f.due > threshold) {
        later.push_back(std::move(f));
        continue;
      }
      std::erase(hovered_keys, f.key);
      if (f.hovered) hovered_keys.push_back(f.key);
      actions.push(input::Action::of(input::ActionKind::HoverChange, f.key, uint8_t(f.hovered)));
    }
    hover_flips = std::move(later);
  }

  // Press-hold timer.
  if (press_hold && press_hold->second <= now + 0.000001) {
    const std::string key = std::move(press_hold->first);
    press_hold.reset();
    if (press_key && *press_key == key) {
      for (uint32_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].key_path != key || in_exiting_subtree(i)) continue;
        const Node& n = nodes[i];
        std::array<float, 2> origin{n.abs.x0, n.abs.y0};
        float s = 1;
        if (i < presented_rects.size() && i < presented_scales.size()) {
          origin = {presented_rects[i][0], presented_rects[i][1]};
          s = presented_scales[i];
        }
        input::Action hold = input::Action::of(input::ActionKind::DragRepeat, key);
        hold.point = {(pointer.x - origin[0]) / s, (pointer.y - origin[1]) / s};
        actions.push(std::move(hold));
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
  if (commit_count == 0 &&
      std::any_of(actions.actions.begin(), actions.actions.end(),
                  [](const input::Action& a) { return a.tag == input::ActionKind::WindowFocus; })) {
    run_commit(Tx{});
  }

  update_virtual_windows();

  frame::queue_held_drag_end(*this);

  // The queue in the order to run: drag ends right after their drag starts.
  std::vector<DragEnd> ends = std::move(*inbox);
  inbox->clear();
  std::vector<input::Action> ordered =
      input::order_drag_ends(std::move(actions.actions), std::move(ends), drags_in_progress);
  actions.actions.clear();

  // File drops wait one turn for the rebuild when the state changed.
  const bool once = std::exchange(deferred_once, false);
  if ((t.changed || dirty) && !once &&
      std::any_of(ordered.begin(), ordered.end(), [](const input::Action& a) {
        return a.tag == input::ActionKind::FileDrag &&
               a.byte != uint8_t(input::FileDragKind::Leave);
      })) {
    deferred_actions.clear();
    std::vector<input::Action> rest;
    for (input::Action& a : ordered)
      (a.tag == input::ActionKind::FileDrag ? deferred_actions : rest).push_back(std::move(a));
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
      if (t.changed || dirty) {
        if (force_commit) {
          t.more.instant = true;
          t.fx.jump = true;
        }
        snap |= t.fx.jump;
        update_sticky(t.fx);
        ft::commit_for(*this,
                       t.causes | ft::Cause::Route | (dirty ? ft::Cause::Dirty : ft::Cause::None),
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
    if ((a.tag == input::ActionKind::KeyInput || a.tag == input::ActionKind::KeyDown) &&
        t.more.collect_virtual_selection) {
      t.more.collect_virtual_selection = false;
      collect_virtual_selection();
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

  for (const input::Action& a : reconcile_selection()) {
    if (run_action(a, t.fx)) {
      t.changed = true;
      t.causes |= ft::Cause::Input;
    }
  }

  auto take_links = [&] {
    for (el::tx::UrlRequest& u : t.fx.open_urls)
      t.links.push_back(std::move(u));
    t.fx.open_urls.clear();
  };
  take_links();
  drain_requests(t.fx);

  if (!popup_queue.empty() && (press_key || grab_key || pointer_state != 0)) {
    flush_pointer();
    std::vector<input::Action> queued = std::move(actions.actions);
    actions.actions.clear();
    for (input::Action& a : queued) {
      if (a.tag != input::ActionKind::HoverChange) {
        actions.actions.push_back(std::move(a));
      } else if (run_action(a, t.fx)) {
        t.changed = true;
        t.causes |= ft::Cause::Input;
      }
    }
    take_links();
    drain_requests(t.fx);
  }

  if (!deferred_actions.empty()) {
    deferred_once = true;
    actions.prepend(std::exchange(deferred_actions, {}));
  }

  // Second half: the commit decision and the end of the turn.
  el::tx::schedule_wakes(wake_times, now, t.fx.wakes);
  t.fx.wakes.clear();
  // Departing texts are captured as they are drawn now, before a commit changes the tree.
  capture_text_flights(t.fx.text_flights, t.fx.launches);

  if (follow_caret && track_caret()) dirty = true;

  bool stale = false;
  if (!layout_reads.empty()) {
    if (any_scrolling(*this)) read_idle = 0;
    if (seen_rects.contains(std::string(kSelectionKey)) &&
        ft::boxes_moved(selection_boxes ? *selection_boxes : std::vector<Box>{}, selection_rects()))
      dirty = true;
    stale =
        read_idle > ft::kIdleReadCommits ? false : check_layout_reads(std::nullopt, nullptr, false);
  }
  reads_stale = stale;

  if (check_media_aspect) {
    check_media_aspect = false;
    if (!aspect_changed.empty()) relayout = true;
  }

  const ft::Decision d = ft::decide_commit({
      .dirty = dirty,
      .relayout = relayout,
      .force = force_commit,
      .changed = t.changed,
      .quiet = t.quiet,
      .stale = stale,
      .scrolling = any_scrolling(*this),
      .virtual_needed = [this] { return virtual_needs_window(); },
      .read_idle = read_idle,
  });
  read_idle = d.read_idle;
  if (d.relayout_only) t.more.relayout_markers[relayout_variant ? 1 : 0] = true;
  if (d.commit) {
    if (force_commit) {
      t.more.instant = true;
      t.fx.jump = true;
    }
    snap = t.fx.jump;
    layout_only = commit_count > 0 && !t.changed && !dirty && !t.quiet && !force_commit;
    update_sticky(t.fx);
    ft::commit_for(*this, t.causes | d.causes, t.fx, t.more);
    force_commit = false;
  }

  ft::request_passes(*this, t);

  if (follow_caret && track_caret()) ft::commit_for(*this, ft::Cause::None, Tx{}, {});
  follow_caret = false;

  if (t.more.collect_virtual_selection) {
    t.more.collect_virtual_selection = false;
    collect_virtual_selection();
  }
  for (input::Action& a : reconcile_selection())
    actions.push(std::move(a));

  if (resettle_hover || last_build_ids.size() == nodes.size()) {
    bool same = resettle_hover;
    if (!same) {
      same = std::equal(nodes.begin(), nodes.end(), last_build_ids.begin(),
                        [](const Node& n, NodeId id) { return n.id == id; });
    }
    if (same) settle_hover(2);
    resettle_hover = false;
  }

  const bool force_live = t.live_woke || (visible && (live_pending || wake->pending()));
  const bool live_changed = refresh_live(force_live);

  if (t.more.lines) {
    for (std::string& line : *t.more.lines) {
      if (probes) ft::push_log_line(log, line);
      if (motion::MotionTrace* trace = scene.trace()) trace->note(std::move(line));
    }
  }
  for (const ft::TraceValue& v : t.more.traces) {
    if (probes) (*probes)[v.name] = v.value;
    if (motion::MotionTrace* trace = scene.trace()) trace->channel(v.name, v.kind, v.value);
  }

  motion_held = std::exchange(hold_motion, false);
  const float step = motion_held ? 0.0f : float(dt);
  const bool animating = settle(t.more.instant || snap, step);
  frame_mark = text->generation() - frame_mark;

  bool retry = false;
  if (virtual_needs_window()) {
    ++window_retries;
    retry = window_retries < ft::kWindowRetries;
  } else {
    window_retries = 0;
  }

  if (live_changed) frame_reasons |= ft::Reason::Live;
  if (time_scale > 0) {
    if (retry) frame_reasons |= ft::Reason::Virtual;
    frame_wanted = retry || live_changed || animating;
  } else {
    frame_reasons = ft::Reason::None;
    if (retry) frame_reasons |= ft::Reason::Virtual;
    frame_wanted = retry;
  }

  if (!t.links.empty()) open_url(std::move(t.links));
}

}  // namespace quon::runtime
