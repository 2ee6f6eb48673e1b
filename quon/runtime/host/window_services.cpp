// The window host's routines between frames. Every path that hides the window makes the
// runtime invisible and clears its catch-up; every path that shows it does the reverse and
// releases the armed wake delays, so that their times count from when they were armed.
#include "quon/runtime/host/window_services.h"

#include "base/log.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/key_word.h"
#include "quon/runtime/input/queue.h"
#include "quon/runtime/menus/popup_menu.h"
#include "quon/runtime/paint/build.h"

namespace quon::runtime::host {

bool deliver_pick(menus::Presenter& presenter, Core& rt) {
  if (!presenter.pick) return false;
  std::optional<std::string> pick = std::move(*presenter.pick);
  presenter.pick.reset();
  presenter.showing = false;
  if (auto r = host::popup_menu_pick(rt, std::move(pick)); !r) {
    base::log_line("quon: ", r.error().message());
    (void)host::popup_menu_pick(rt, std::nullopt);
  }
  return true;
}

WindowServices::~WindowServices() {
  if (!closed) release_callbacks();
}

void WindowServices::release_callbacks() {
  popups.stop();
  host::stop_popup_menus(rt);
  stop_answers();
  host::pump_file_dialogs(rt);
  host::cancel_clipboard_reads(rt);
}

// Stops the file-dialog presenter and answers what still waits: the presenter's cancel first,
// then a request no presenter holds.
void WindowServices::stop_answers() {
  dialogs.stop();
  host::collect_file_dialog_answer(rt, dialogs);
  host::pump_file_dialogs(rt);
}

void WindowServices::mark_visible(bool visible) {
  if (rt.wake) rt.wake->visible(visible);
  host::own(rt).visible = visible;
  if (!visible) frame::drop_catch_up(rt);
}

void WindowServices::screen_origin_update() {
  if (!win) return;
  const std::optional<std::array<float, 2>> o = win->screen_origin();
  if (!o || *o == rt.host_state.screen_origin) return;
  if (host::set_screen_origin(rt, (*o)[0], (*o)[1])) win->request_redraw();
}

// After a frame the caller did not run: poll when nothing waits, else run the frame (twice
// when held-back actions went back into the queue).
void WindowServices::after_frame_work() {
  if (rt.input_state.actions.empty() && (!rt.inbox || rt.inbox->empty())) {
    host::poll_wakes(rt);
    return;
  }
  frame::run(rt, 0, 0);
  if (rt.turn_state.deferred_once) frame::run(rt, 0, 0);
}

void WindowServices::after_draw(bool presented, bool frame_ran) {
  if (!win) return;
  kept_paint = false;
  if (!presented) {
    stale = true;
    win->set_live_resize(false);
    mark_visible(false);
    secure_input = false;
    pending_check = true;
  }
  if (!frame_ran) after_frame_work();
  host::serve_clipboard(rt, clipboard);
  if (frame_trace) frame_trace(2);
}

void WindowServices::skip_hidden() {
  if (!win) return;
  kept_paint = false;
  win->stop_pacing();
  set_frame();
  if (!shown) return;
  mark_visible(false);
  after_frame_work();
  host::serve_clipboard(rt, clipboard);
}

void WindowServices::set_frame() {
  const std::optional<std::array<float, 4>> frame = std::exchange(pending_frame, std::nullopt);
  if (!win) return;
  win->set_live_resize(false);
  if (frame) win->set_frame(*frame);
  screen_origin_update();
}

void WindowServices::place(Placement p) {
  explicit_position = false;
  placement = std::move(p);
  if (!win) return;
  win->place(*placement, rt.viewport[0], rt.viewport[1]);
  screen_origin_update();
}

void WindowServices::move_to(int32_t x, int32_t y) {
  placement.reset();
  explicit_position = true;
  origin_request = std::array<int32_t, 2>{x, y};
  if (!win) return;
  win->set_outer_position(x, y);
  screen_origin_update();
}

void WindowServices::apply_command(VisibilityRequest request) {
  switch (request.kind) {
    case VisibilityRequest::Kind::Open:
      show_and_focus(std::move(request.text));
      return;
    case VisibilityRequest::Kind::Hide:
      hide();
      return;
    case VisibilityRequest::Kind::Close:
      close_requested();
      return;
    case VisibilityRequest::Kind::Show:
      break;
  }
  if (reveal_mode) {
    if (reveal) reveal();
    return;
  }
  if (system_accent) host::set_accent(rt, system_accent());
  bool ran = false;
  if (win && !shown && fit_to_content) ran = fit_to_content();
  if (win && placement) {
    win->place(*placement, rt.viewport[0], rt.viewport[1]);
    screen_origin_update();
  }
  if (!win) {
    if (create) win = create(std::nullopt, false);
    return;
  }
  if (!shown) win->show(false);
  shown = true;
  stale = false;
  mark_visible(true);
  host::flush_armed_wakes(rt);
  pending_check = true;
  window_number->store(win->number(), std::memory_order_release);
  if (!ran) {
    frame::want_full_commit(rt);
  }
  win->request_redraw();
}

void WindowServices::show_and_focus(std::optional<std::string> text) {
  if (reveal_mode) {
    if (reveal) reveal();
    return;
  }
  if (!win) {
    if (create) win = create(std::move(text), true);
    if (win && focus_on_create && shown) win->focus();
    return;
  }
  const bool minimised = win->minimised();
  const bool ran = (minimised || !shown) && fit_to_content ? fit_to_content() : false;
  if (placement) {
    win->place(*placement, rt.viewport[0], rt.viewport[1]);
    screen_origin_update();
  }
  if (!shown) {
    win->show(false);
    shown = true;
    if (!ran) {
      frame::want_full_commit(rt);
    }
    pending_check = true;
  }
  if (minimised) {
    win->set_minimised(false);
    if (!ran) {
      frame::want_full_commit(rt);
    }
  }
  stale = false;
  mark_visible(true);
  host::flush_armed_wakes(rt);
  window_number->store(win->number(), std::memory_order_release);
  win->focus();
  win->request_redraw();
}

void WindowServices::hide() {
  if (win && shown) hidden_at = HIDES.fetch_add(1) + 1;
  host::own(rt).requested = false;
  set_frame();
  if (frame::note_deactivation(rt)) {
    input::set_modifiers(rt, input::key_word::kClear);
    input::queue(rt, input::act::KeyInput{std::nullopt, uint64_t(input::KeyState::Clear)});
  }
  secure_input = false;
  if (win) win->allow_text_input(false);
  mark_visible(false);
  host::flush_armed_wakes(rt);
  popups.stop();
  host::stop_popup_menus(rt);
  stop_answers();
  input::flush_pointer(rt);
  if (!win) return;
  win->hide();
  if (!reveal_mode && release_on_hide) {
    win.reset();
    shown = false;
    window_number->store(0, std::memory_order_release);
    rt.text->atlas().invalidate();
    return;
  }
  win->stop_pacing();
  shown = false;
  kept_paint = false;
  if (reveal_mode) win->request_redraw();
}

void WindowServices::close_requested() {
  host::own(rt).requested = false;
  secure_input = false;
  if (!win || (!shown && hide_on_close)) return;
  if (close_hook) {
    Tx fx = frame::new_tx(rt);
    close_hook(rt.handler_states(), fx);
    input::drain_requests(rt, fx);
    frame::join_effects(rt, std::move(fx));
    frame::want_commit(rt);
  }
  host::serve_clipboard(rt, clipboard);
  mark_visible(false);
  const std::optional<el::tx::WindowRequest> request = frame::take_window_request(rt);
  if (request == el::tx::WindowRequest::Stronger) {
    release_callbacks();
    closed = true;
    exit_requested = true;
    if (exit_loop) exit_loop();
    return;
  }
  if (hide_on_close) {
    hide();
    return;
  }
  release_callbacks();
  input::flush_pointer(rt);
  win->hide();
  shown = false;
  closed = true;
}

void WindowServices::service_requests(bool serve_runtime) {
  const bool shown0 = win && shown;
  const bool pending0 = host::has_effects(rt);
  const bool m = host::collect_clipboard_answers(rt, clipboard);
  const bool p = deliver_pick(popups, rt);
  const bool f = host::collect_file_dialog_answer(rt, dialogs);
  RequestBlock block = take_requests ? take_requests(rt) : RequestBlock{};
  const bool outcomes = rt.inbox && !rt.inbox->empty();
  bool answered = false;
  bool woke = false;
  if (m || p || f || block.update_needs_frame || outcomes) {
    answered = woke = true;
  } else if (!block.updates_ran && (serve_runtime || pending0)) {
    woke = true;
  } else if (block.runtime_wake || block.visibility || block.placement || block.origin ||
             block.focus || block.further) {
    woke = true;
  } else if (!pending0 && host::has_effects(rt)) {
    woke = true;
  } else {
    woke = wake_check && wake_check();
  }
  host::serve_clipboard(rt, clipboard);
  const bool due = serve_runtime && woke;
  if (due) host::flush_armed_wakes(rt);
  if (block.quit) {
    release_callbacks();
    closed = true;
    exit_requested = true;
    if (exit_loop) exit_loop();
    return;
  }
  if (block.dock_icon && set_dock_icon) set_dock_icon(*block.dock_icon);
  bool handled = false;
  if (due && !exit_requested && !(win && shown)) {
    host::poll_wakes(rt);
    host::serve_clipboard(rt, clipboard);
    const bool opens =
        block.visibility && (block.visibility->kind == VisibilityRequest::Kind::Open ||
                             block.visibility->kind == VisibilityRequest::Kind::Show);
    const bool mark = opens && std::exchange(host::own(rt).requested, false);
    if (apply_requests) apply_requests();
    host::own(rt).requested = host::own(rt).requested || mark;
    handled = true;
  }
  if (block.origin) move_to((*block.origin)[0], (*block.origin)[1]);
  if (block.placement) place(std::move(*block.placement));
  if (block.visibility) apply_command(std::move(*block.visibility));
  if (block.focus && win && shown) {
    if (win->minimised()) win->set_minimised(false);
    win->focus();
  }
  host::own(rt).requested = host::own(rt).requested || block.further;
  if (apply_requests) apply_requests();
  bool needs = false;
  if (!woke) {
    needs = !rt.input_state.actions.empty() || (!pending0 && host::has_effects(rt));
    if (needs) host::serve_clipboard(rt, clipboard);
  }
  auto idle = [&] {
    if (!handled) frame::arm_asked_wakes(rt, host::runtime_time(rt));
  };
  const bool x = answered || needs;
  const bool w = (woke || needs) && win && shown;
  if (!win) return idle();
  if (!reveal_mode) {
    if (!w) return idle();
    if (!stale) {
      win->request_redraw();
      return;
    }
    skip_hidden();
    if (apply_requests) apply_requests();
    return;
  }
  if (w && (x || shown0)) {
    win->request_redraw();
    return;
  }
  if (!w && x && !shown && (!rt.input_state.actions.empty() || outcomes)) {
    win->request_redraw();
    return;
  }
  idle();
}

}  // namespace quon::runtime::host
