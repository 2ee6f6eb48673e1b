// The overlay host's step and frame.
#include "quon/runtime/host/overlay_services.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::host {

void OverlayServices::reset_marks() {
  size_marks = false;
  // The panel takes no size requests from handlers.
  host::own(rt).window_size_request.reset();
}

bool OverlayServices::present_popup_menus() {
  if (!exists || !visible || suspended) return false;
  // Menus that cannot be shown are answered as cancelled; the first that can is shown.
  for (;;) {
    const host::PopupShow shown = host::show_popup_menu(rt);
    if (shown.kind == host::PopupShow::Kind::Nothing) return false;
    if (shown.kind == host::PopupShow::Kind::Shown) break;
    if (!host::popup_menu_pick(rt, std::nullopt)) return false;
  }
  popups.showing = true;
  redraw = true;
  return true;
}

void OverlayServices::run_frame(double now) {
  const uint64_t before = rt.turn_state.turn_count;
  if (hidden_pacing) {
    const double since = frame_clock ? now - *frame_clock : 0;
    frame::run(rt, 0, since);
    frame_clock = now;
  } else {
    frame::run(rt, 0, 0);
  }
  reset_marks();
  host::serve_clipboard(rt, clipboard);
  present_popup_menus();
  const bool advanced = rt.turn_state.turn_count != before;
  if (!visible && !pending_deadline && advanced && pace_restart) pace_restart(now);
  if (advanced || rt.turn_state.frame_wanted || !drawn) redraw = redraw_companion = true;
}

void OverlayServices::step(double now) {
  if (!rt.input_state.actions.empty() || (rt.inbox && !rt.inbox->empty())) return run_frame(now);
  if (visible) {
    if (!suspended) run_frame(now);
    return;
  }
  if (pending_deadline) return run_frame(now);
  if (hidden_pacing) {
    if (pace_ready && pace_ready(now)) run_frame(now);
    return;
  }
  host::poll_wakes(rt);
  if (!rt.input_state.actions.empty()) return run_frame(now);
  reset_marks();
  host::serve_clipboard(rt, clipboard);
  present_popup_menus();
  if (visible || pending_deadline) {
    redraw = true;
    return;
  }
  if (host::has_effects(rt)) {
    redraw = true;
    if (hidden_pacing && pace_changed) pace_changed(now);
  }
}

}  // namespace quon::runtime::host
