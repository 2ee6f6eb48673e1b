// The heads-up display's per-frame step: the overlay host runs its runtime's frame while the
// panel is visible or work waits, and otherwise only polls, so a hidden panel costs one poll.
#pragma once

#include <functional>
#include <optional>

#include "quon/clipboard/clipboard.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/menus/popup_menu.h"

namespace quon::runtime::host {

class OverlayServices {
 public:
  explicit OverlayServices(Core& runtime) : rt(runtime) { host::own(rt).overlay = true; }

  void step(double now);
  void run_frame(double now);
  // Hands a queued pop-up menu to the presenter while the panel can show it.
  bool present_popup_menus();

  Core& rt;
  menus::Presenter popups;
  clipboard::Client clipboard;

  bool exists = true;  // the panel window
  bool visible = false;
  bool suspended = false;
  std::optional<double> pending_deadline;  // a hidden panel's frame still owed
  bool hidden_pacing = false;              // a pacing interval is set or pending
  // The hidden-window pacer: a frame is due at `now`; the content changed; a restart.
  std::function<bool(double)> pace_ready;
  std::function<bool(double)> pace_changed;
  std::function<void(double)> pace_restart;
  std::optional<double> frame_clock;  // held at the last paced frame (seconds)

  bool redraw = false;  // marks for the panel's draw
  bool redraw_companion = false;
  bool drawn = false;
  bool size_marks = false;  // the per-frame request marks of the host

 private:
  void reset_marks();
};

}  // namespace quon::runtime::host
