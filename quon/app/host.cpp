// The application host's forwarding to the window host, and the service of the shared
// record's requests between frames.
#include "quon/app/host.h"

#include <cmath>

#include "base/log.h"
#include "os/appkit/application.h"
#include "os/appkit/ns_window.h"
#include "quon/platform/dock_icon.h"
#include "quon/platform/popup_menu.h"
#include "quon/platform/preferences.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/window_services.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/scroll/reveal.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/selection/cursor.h"
#include "quon/window/options.h"

namespace quon::app {

BlockEffects effects_of(const Shared::Served& served) {
  BlockEffects e;
  const Requests& b = served.block;
  e.quit = b.quit;
  e.dock_icon = b.dock_icon;
  e.origin = b.origin;
  e.focus = b.focus_request;
  if (b.visibility) {
    using K = Visibility::Kind;
    e.bring_to_front = b.visibility->kind == K::Open || b.visibility->kind == K::Show;
    e.hide = b.visibility->kind == K::Hide;
    e.close = b.visibility->kind == K::Close;
  }
  e.redraw = served.needs_frame || b.runtime_wake;
  return e;
}

void set_dock_icon(bool shown) {
  platform::macos::set_dock_icon(shown);
}

std::optional<std::pair<float, float>> placement_origin(
    const Placement& placement, std::span<const os::window::Monitor> monitors,
    const std::optional<os::window::Monitor>& primary,
    std::optional<std::pair<float, float>> pointer) {
  if (monitors.empty()) return std::nullopt;
  if (placement.relative == Placement::Relative::Pointer && pointer)
    return std::pair{pointer->first + placement.x, pointer->second + placement.y};
  const os::window::Monitor* chosen = nullptr;
  if (placement.relative == Placement::Relative::Display)
    for (const auto& m : monitors)
      if (m.id == placement.display) chosen = &m;
  if (!chosen && primary)
    for (const auto& m : monitors)
      if (m.id == primary->id) chosen = &m;
  if (!chosen) chosen = &monitors.front();
  const os::window::PointPosition o = os::window::display_bounds_origin(*chosen);
  return std::pair{float(o.x) + placement.x, float(o.y) + placement.y};
}

void ServedHost::hide_window() {
  runtime::Core& rt = core();
  runtime::host::deactivate(rt);
  secure_input.set(false);
  stop_menus();
  stop_dialogs();
  runtime::host::pump_file_dialogs(rt);
  runtime::input::flush_pointer(rt);
  runtime::host::window_shown(rt, false);
  runtime::host::flush_armed_wakes(rt);
  apply_cursor();  // the hidden window wants the default cursor
  host_->hide();
  publish_visible();
}

void ServedHost::apply_cursor() {
  window::Win* win = host_ ? host_->win() : nullptr;
  if (!win) return;
  const runtime::Core& rt = core();
  // The after-input path never hides the pointer.
  namespace kinds = quon::element::cursor;
  kinds::Cursor wanted =
      rt.host_state.visible ? runtime::selection::pointer_cursor(rt) : kinds::Kind::Arrow;
  if (wanted.kind == kinds::Kind::Hidden) wanted = kinds::Kind::Arrow;
  cursor.apply(*win->window, wanted, rt.input_state.pointer.inside && rt.host_state.visible);
}

void ServedHost::settle_input() {
  apply_cursor();
  sync_secure_input();
}

void ServedHost::sync_secure_input() {
  const runtime::Core& rt = core();
  bool concealed = false;
  if (host_ && !host_->is_closed() && host_->status().shown && !host_->stale() &&
      rt.host_state.visible)
    if (const edit::TextEdit* input = runtime::input::focused_input(rt)) concealed = input->secure;
  secure_input.set(concealed);
}

void ServedHost::place(Placement placement, os::window::ActiveLoop& loop) {
  placement_ = placement;
  apply_placement(loop);
}

void ServedHost::apply_placement(os::window::ActiveLoop& loop) {
  window::Win* win = host_->win();
  if (!placement_ || !win) return;
  const runtime::Core& rt = core();
  const auto screen = window::screen_origin(*win->window);
  std::optional<std::pair<float, float>> pointer;
  if (screen && rt.input_state.pointer.inside)
    pointer = std::pair{screen->first + rt.input_state.pointer.x,
                        screen->second + rt.input_state.pointer.y};
  const std::vector<os::window::Monitor> monitors = loop.available_monitors();
  const auto at = placement_origin(*placement_, monitors, loop.primary_monitor(), pointer);
  if (!at) return;
  // The window moves by its outer frame; the content sits inside it by the title bar.
  const float s = window::backing_scale(*win->window);
  float dx = 0, dy = 0;
  if (const auto outer = win->window->outer_position(); screen && outer) {
    dx = screen->first - float(outer->x) / s;
    dy = screen->second - float(outer->y) / s;
  }
  host_->wake(loop, window::wake::MoveTo{slot_, at->first - dx, at->second - dy});
}

void ServedHost::stop_dialogs() {
  if (!dialogs_.pending) return;
  dialogs_.stop();
  runtime::host::collect_file_dialog_answer(core(), dialogs_);
}

void ServedHost::stop_menus() {
  popups_.stop();
  runtime::host::stop_popup_menus(core());
}

bool ServedHost::serve_popups() {
  runtime::Core& rt = core();
  const bool delivered = platform::popup_menu::deliver_pick(popups_, rt);
  if (host_->is_closed()) {
    // No menu can be shown for a closed window: each one hears a cancel.
    if (!rt.turn_state.popup_queue.empty()) stop_menus();
    return delivered;
  }
  // A window not on screen yet keeps its menus waiting; hiding it cancels them.
  window::Win* win = host_->win();
  if (!win || !host_->status().shown || popups_.session()) return delivered;
  popups_.connect(host_waker);
  std::shared_ptr<os::appkit::NSView> view;
  if (const std::shared_ptr<os::appkit::NSWindow> ns = win->window->ns_window())
    view = ns->content_view;
  platform::popup_menu::popup_menu_host(popups_, rt, view, true);
  return delivered;
}

void ServedHost::serve_runtime(os::window::ActiveLoop& loop) {
  runtime::Core& rt = core();
  if (const auto asked = runtime::host::take_window_size_request(rt))
    host_->wake(loop,
                window::wake::FrameRequest{slot_, asked->size, false, asked->duration.has_value(),
                                           asked->duration.value_or(0.3f), asked->delay});
  runtime::host::run_pending_command(rt);
  bool answered = serve_popups();
  // The runtime replaced or dropped the request the presenter holds: that dialog ends.
  if (dialogs_.pending &&
      (!rt.host_state.file_dialog || rt.host_state.file_dialog->id != dialogs_.pending->id))
    stop_dialogs();
  if (host_->is_closed()) {
    runtime::host::pump_file_dialogs(rt);  // no dialog can be shown for a closed window: a cancel
  } else if (!dialogs_.pending) {
    // Shown over the window, the dialog's result is there at once: native panels are not built
    // in, so it is the missing feature's failure.
    dialogs_.show(runtime::host::take_file_dialog(rt));
  }
  answered |= runtime::host::collect_file_dialog_answer(rt, dialogs_);
  if (answered || rt.turn_state.dirty) host_->wake(loop, window::wake::LiveChange{slot_});
}

bool ServedHost::serve(os::window::ActiveLoop& loop) {
  // Requests of other threads first: the presses they make queue updates served below.
  if (shortcuts) shortcuts->drain();
  platform::native_menu::Guard* menus = menu_guard ? &*menu_guard : nullptr;
  if (menus) menus->drain();
  const Shared::Served served = shared_->take_requests(core(), menus);
  BlockEffects e = effects_of(served);
  if (e.quit) {
    loop.exit();
    return false;
  }
  if (e.dock_icon) set_dock_icon(*e.dock_icon);
  if (e.redraw) host_->runtime().invalidate();
  if (e.origin) {
    placement_.reset();  // an explicit position replaces the placement
    if (auto* win = host_->win()) {
      const float s = window::backing_scale(*win->window);
      host_->wake(loop, window::wake::MoveTo{slot_, float(e.origin->first) / s,
                                             float(e.origin->second) / s});
    }
  }
  if (served.block.placement) place(*served.block.placement, loop);
  if (e.bring_to_front) {
    host_->bring_to_front(loop);
    apply_placement(loop);
  }
  if (e.hide) hide_window();
  if (e.close) {
    if (auto* win = host_->win())
      host_->handle_window_event(loop, win->window->id(), os::window::event::CloseRequested{});
  }
  if (e.focus) host_->wake(loop, window::wake::Focus{slot_});
  return true;
}

void ServedHost::publish_visible() {
  const bool shown = host_ && host_->status().shown;
  shared_->main_visible.store(shown);
  // The runtime learns that its window came on screen or left it: its live values wake the
  // window only while it is shown, and what it wants at the pointer counts only then.
  runtime::host::publish_shown(core(), shown);
}

void ServedHost::begin_turn(os::window::ActiveLoop& loop, os::window::StartCause cause) {
  host_->begin_turn(loop, cause);
}

std::optional<os::window::Instant> ServedHost::next_deadline() {
  const std::optional<os::window::Instant> host = host_->next_deadline();
  const std::optional<os::window::Instant> cursor_at = cursor.reassert_at(host_->now());
  if (!host || !cursor_at) return host ? host : cursor_at;
  return std::min(*host, *cursor_at);
}

void ServedHost::resume(os::window::ActiveLoop& loop) {
  host_->resume(loop);
  publish_visible();
}

void ServedHost::wake(os::window::ActiveLoop& loop, const window::WakeEvent& event) {
  if (std::holds_alternative<window::wake::RequestWake>(event) && !serve(loop)) return;
  if (std::holds_alternative<window::wake::DisplayTick>(event)) reread_preferences();
  host_->wake(loop, event);
  serve_runtime(loop);
  publish_visible();
  settle_input();
}

bool ServedHost::owns_window(os::window::WindowId id) const {
  return host_->owns_window(id);
}

void ServedHost::handle_window_event(os::window::ActiveLoop& loop, os::window::WindowId id,
                                     const os::window::WindowEvent& event) {
  if (std::holds_alternative<os::window::event::RedrawRequested>(event)) reread_preferences();
  host_->handle_window_event(loop, id, event);
  serve_runtime(loop);
  // Closed or hidden: the keys go back to being readable.
  if (std::holds_alternative<os::window::event::CloseRequested>(event)) secure_input.set(false);
  publish_visible();
  settle_input();
}

void ServedHost::reread_preferences() {
  runtime::Core& rt = core();
  platform::scroll_bars::Style style = platform::scroll_bars::current();
  if (const auto policy = scroll_bar_policy()) style.show = *policy;
  // Either setter marks the runtime dirty when its value changed; the frame about to be drawn
  // then rebuilds the view.
  runtime::host::set_system_accent(rt, platform::accent::system_accent());
  runtime::host::set_scroll_bar_style(rt, style);
}

bool ServedHost::step(os::window::ActiveLoop& loop) {
  const bool ran = host_->step(loop);
  cursor.reassert();
  serve_runtime(loop);
  settle_input();
  return ran;
}

bool ServedHost::is_closed() const {
  return host_->is_closed();
}

void ServedHost::shut_down() {
  host_->shut_down();
}

void ServedHost::stop() {
  host_->stop();
}

bool ServedHost::keeps_running() const {
  return host_->keeps_running();
}

window::HostStatus ServedHost::status() const {
  return host_->status();
}

bool ServedHost::offer_reopen(os::window::ActiveLoop& loop, bool any_visible) {
  return host_->offer_reopen(loop, any_visible);
}

void ServedHost::reopen_pending(os::window::ActiveLoop& loop) {
  host_->reopen_pending(loop);
}

void ServedHost::bring_to_front(os::window::ActiveLoop& loop) {
  host_->bring_to_front(loop);
  apply_placement(loop);
  publish_visible();
}

}  // namespace quon::app
