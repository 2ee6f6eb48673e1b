// How an overlay panel takes the pointer: its interactive regions and input mode, the clicks its
// local mouse monitor records, the capture that keeps a press and its release together, the
// pointer position waiting for the host and the cursor wanted over it. The evaluation switches
// the panel between taking the mouse and letting clicks through to the window below. Main
// thread only; panel-local points have their origin at the top left of the panel's frame.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "os/appkit/application.h"
#include "os/appkit/event_monitor.h"
#include "os/appkit/ns_window.h"
#include "os/window/window.h"
#include "quon/element/cursor.h"

namespace quon::platform {

// How a panel takes the pointer; the names are the input trace's.
enum class PanelInput : uint8_t { Legacy = 0, None = 1, Regions = 2, All = 3 };
const char* panel_input_name(PanelInput input);
// Legacy resolves to All for an interactive overlay, else to None.
PanelInput resolve_panel_input(PanelInput input, bool interactive);

// left, top, right, bottom in panel-local points; half-open on the right and bottom.
using Region = std::array<float, 4>;
bool inside_regions(std::span<const Region> regions, float x, float y);

struct Click {
  bool pressed = false;
  float x = 0, y = 0;
};

// What the pointer logic reads and sets of the panel's window.
struct PanelWindow {
  // The panel's frame in AppKit's global coordinates.
  std::function<os::appkit::Rect()> frame;
  std::function<bool()> ignores_mouse;
  std::function<void(bool)> set_ignores_mouse;
  std::function<int64_t()> window_number;
};

// Monitor handlers run when the installed monitors see a mouse event.
inline constexpr uint64_t kPanelMonitorMask = 134217958;
// A capture whose button is seen up ends this long after, or after the longer wait while a
// release is still queued for the host.
inline constexpr std::chrono::milliseconds kCaptureUpGrace{100};
inline constexpr std::chrono::seconds kCaptureUpGraceQueued{2};
inline constexpr std::chrono::nanoseconds kPanelPollPeriod{8'333'333};

class PanelPointer {
 public:
  using Instant = os::window::Instant;

  PanelPointer(PanelWindow window, PanelInput input, bool follow_pointer);
  ~PanelPointer();
  PanelPointer(const PanelPointer&) = delete;
  PanelPointer& operator=(const PanelPointer&) = delete;

  // The waker the host gave: called after the panel recorded pointer input.
  void set_waker(std::function<void()> wake) { wake_ = std::move(wake); }
  // Whether the host has the panel shown; monitors and evaluations wait for it.
  void set_shown(bool shown, Instant now);

  // An equal list does nothing; else stores it, traces "regions" and evaluates when shown.
  void set_regions(std::vector<Region> regions, Instant now);
  void set_input(PanelInput input, Instant now);
  void set_follow_pointer(bool on, Instant now);
  // Sets a wanted cursor at once; none after one was wanted sets the arrow.
  void set_cursor(std::optional<cursor::Cursor> wanted, Instant now);
  // The oldest queued click when it has this press state; otherwise none, the queue untouched.
  std::optional<std::pair<float, float>> take_click(bool pressed);
  // The host handled a release.
  void pointer_released(Instant now);
  // The panel was given a new frame: a shown panel evaluates the pointer with the waker.
  void moved(Instant now) {
    if (shown_) evaluate(now, true);
  }
  // Once per host frame.
  void observe(Instant now, bool polling_allowed);
  // 1 when no monitors are needed or both are installed, 4 otherwise.
  uint8_t global_pointer() const;
  // The hide's reset; takes the monitors.
  void reset_at_hide();
  // The view was put back: a press in progress is released where the pointer was last seen.
  void reset_after_reattach();

  // The view's hit test: whether a click at this panel-local point is the panel's.
  bool hit(float x, float y) const;

  // What the host takes each frame; each is cleared when taken.
  std::optional<std::pair<float, float>> take_released() { return std::exchange(released_, {}); }
  std::optional<std::pair<float, float>> take_pending() { return std::exchange(pending_, {}); }

  PanelInput input() const { return input_; }
  bool captured() const { return captured_; }
  const std::vector<Region>& regions() const { return regions_; }
  const std::optional<cursor::Cursor>& cursor() const { return cursor_; }
  std::optional<uint32_t> screen() const { return screen_; }
  std::optional<Instant> poll_deadline() const { return poll_deadline_; }
  // When a capture whose button was seen up ends by itself; none without one.
  std::optional<Instant> capture_check_at() const;
  bool monitors_installed() const { return global_ || local_; }

  // The local monitor's handler, also reached by the desktop for panels without AppKit's
  // monitors: records a left press or release on the panel at its window location.
  std::optional<os::appkit::NSEvent> local_event(const os::appkit::NSEvent& event, double x,
                                                 double y_from_bottom);
  // The global monitor's handler.
  void global_event(const os::appkit::NSEvent& event);

  // One trace line, without the newline.
  std::string trace_line(const char* source, const os::appkit::NSEvent* event, double event_x,
                         double event_y) const;

 private:
  std::pair<float, float> local_point(const os::appkit::Rect& frame,
                                      const os::appkit::Point& mouse) const;
  void evaluate(Instant now, bool wake);
  void align_monitors(Instant now);
  void remove_monitors();
  void cursor_check();
  void trace(const char* source, const os::appkit::NSEvent* event = nullptr, double ex = 0,
             double ey = 0) const;
  bool needs_monitors() const;
  bool takes_at(float x, float y) const;

  PanelWindow window_;
  std::function<void()> wake_;
  std::vector<Region> regions_;
  std::optional<cursor::Cursor> cursor_;
  std::optional<uint32_t> screen_;
  std::deque<Click> clicks_;
  std::optional<Instant> up_since_;
  std::pair<float, float> up_at_{};
  std::optional<std::pair<float, float>> pending_, last_, released_;
  PanelInput input_;
  bool captured_ = false;
  bool inside_ = false;
  bool follow_pointer_ = false;
  bool shown_ = false;
  std::optional<Instant> poll_deadline_;
  std::optional<os::appkit::MonitorId> global_, local_;
};

}  // namespace quon::platform
