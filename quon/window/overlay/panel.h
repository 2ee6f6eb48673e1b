// The nonactivating panel an overlay's window is moved into. The platform's panel class is not
// on this machine, so this is a stand-in with the least behaviour the overlay host relies on:
// show and hide with a fade, the pointer-input mode and regions that decide whether a click
// lands on the overlay or falls through to the window below (the window server routes it, see
// os/window/panel.h), the click ring, the pointer the panel observes outside the event stream,
// level, capture exclusion and key state.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/window/window.h"
#include "quon/window/overlay/placement.h"

namespace quon::window::overlay {

// left, top, right, bottom in window points.
using Region = std::array<float, 4>;

struct Click {
  float x = 0, y = 0;  // window points
};

class Panel {
 public:
  static constexpr std::chrono::nanoseconds kObservePeriod{8'333'333};

  // Moves the window into a new panel configured for the overlay.
  static std::expected<std::unique_ptr<Panel>, std::string> adopt(
      std::shared_ptr<os::window::Window> window, SizePoints size, bool interactive,
      const Placement& placement, std::function<void()> waker);
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;
  // Closes the panel.
  ~Panel();

  void show(std::chrono::nanoseconds fade);
  // Drops pointer capture and regions, ignores the mouse, resigns key, fades out.
  void hide(std::chrono::nanoseconds fade);
  bool shown() const { return shown_; }
  // The fade of the last show or hide (zero: at once).
  std::chrono::nanoseconds last_fade() const { return fade_; }
  bool is_key() const { return key_; }
  bool occluded() const;
  void set_level(int64_t level) { level_ = level; }
  std::optional<int64_t> level() const { return level_; }
  int32_t window_number() const;
  // Twice the request: 0 or 2.
  uint8_t set_capture_exclusion(bool excluded);
  bool capture_excluded() const { return capture_excluded_; }
  // The pointer-tracking code the host publishes: 1 tracking the global pointer.
  uint8_t global_pointer() const { return 1; }
  void request_keys(bool accepts_keys);
  void set_follow_pointer(bool on) { follow_pointer_ = on; }

  // Input mode 1 pass-through, 2 regions, 3 whole surface.
  void set_input(uint8_t mode) { mode_ = mode; }
  uint8_t input() const { return mode_; }
  void set_regions(std::vector<Region> regions) { regions_ = std::move(regions); }
  const std::vector<Region>& regions() const { return regions_; }
  void set_cursor(std::optional<os::window::CursorIcon> cursor) { cursor_ = cursor; }
  std::optional<os::window::CursorIcon> cursor() const { return cursor_; }
  // Whether a click at a window point lands on the overlay (regions: right and bottom edges
  // excluded); a hidden panel takes nothing.
  bool takes_pointer_at(float x, float y) const;

  // The click ring: the desktop queues each press and release that lands on the panel.
  void queue_click(bool pressed, Click click);
  std::optional<Click> take_click(bool pressed);
  // A button went up: the pointer is no longer busy.
  void pointer_released() { busy_ = false; }
  bool pointer_busy() const { return busy_; }

  // Re-evaluates the global pointer at most every kObservePeriod while visible; gives the next
  // instant it wants to be asked.
  std::optional<os::window::Instant> observe_pointer(os::window::Instant now, bool visible);
  std::optional<os::window::Instant> observe_at() const { return observe_at_; }
  // What the last observation found; each is cleared when read.
  std::optional<Click> take_pending_release() { return std::exchange(pending_release_, {}); }
  std::optional<Click> take_pending_move() { return std::exchange(pending_move_, {}); }

  // The frame, in points, that the panel would take for this frame record and placement.
  std::optional<PointRect> rect(const os::window::ActiveLoop& loop, const OverlayFrame& frame,
                                const Placement& placement,
                                const std::optional<OverlayRect>& rect) const;
  // Moves the panel to the frame the placement gives on its screen; nothing when unchanged.
  void place(const os::window::ActiveLoop& loop, const OverlayFrame& frame,
             const Placement& placement, const std::optional<OverlayRect>& rect);

  os::window::Window& window() const { return *window_; }
  const std::function<void()>& waker() const { return waker_; }

 private:
  Panel() = default;
  std::shared_ptr<os::window::Window> window_;
  std::function<void()> waker_;
  bool interactive_ = false;
  bool shown_ = false;
  bool key_ = false;
  bool follow_pointer_ = false;
  bool capture_excluded_ = false;
  bool busy_ = false;
  uint8_t mode_ = 1;
  std::chrono::nanoseconds fade_{0};
  std::optional<int64_t> level_;
  std::vector<Region> regions_;
  std::optional<os::window::CursorIcon> cursor_;
  std::vector<std::pair<bool, Click>> clicks_;
  std::optional<os::window::Instant> observe_at_;
  std::optional<os::window::PhysicalPosition> last_position_;
  std::optional<Click> pending_release_, pending_move_;
  uint64_t routing_ = 0;  // the window server's record of the panel
};

}  // namespace quon::window::overlay
