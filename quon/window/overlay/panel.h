// The nonactivating panel an overlay's window is moved into. The window server of this desktop
// routes a press to a shown panel where its view's hit test takes it (os/window/panel.h), and
// the panel's pointer logic (quon/platform/panel_pointer.h) decides that hit test, records the
// clicks its local monitor sees, keeps a press captured until its release and hands the host
// the pointer it observes outside the event stream. Show and hide fade; level, capture
// exclusion and key state are kept here.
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
#include "quon/platform/panel_pointer.h"
#include "quon/platform/panel_presence.h"
#include "quon/window/overlay/placement.h"

namespace quon::window::overlay {

// left, top, right, bottom in window points.
using Region = platform::Region;

struct Click {
  float x = 0, y = 0;  // window points
};

class Panel {
 public:
  static constexpr std::chrono::nanoseconds kObservePeriod = platform::kPanelPollPeriod;

  // Moves the window into a new panel configured for the overlay; `now` is the host's clock.
  static std::expected<std::unique_ptr<Panel>, std::string> adopt(
      std::shared_ptr<os::window::Window> window, SizePoints size, bool interactive,
      const Placement& placement, std::function<void()> waker,
      std::function<os::window::Instant()> now = {});
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;
  // Closes the panel.
  ~Panel();

  void show(std::chrono::nanoseconds fade);
  // Drops pointer capture, ignores the mouse, resigns key, fades out.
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
  bool capture_excluded() const { return presence_->presence().exclude; }
  // The panel's alpha and sharing type as its fades and capture exclusion leave them.
  double alpha() const { return alpha_; }
  uint8_t sharing_type() const { return sharing_; }
  // Whether the panel is fading or prewarmed (its occlusion then reports visible).
  bool reports_visible() const { return presence_->reports_visible(); }
  // Orders the panel in invisibly while the token is held.
  platform::PanelPresence::Prewarm prewarm() { return presence_->prewarm(); }
  // 1 when following the pointer needs no monitors or both are installed, else 4.
  uint8_t global_pointer() const { return pointer_->global_pointer(); }
  void request_keys(bool accepts_keys);
  void set_follow_pointer(bool on) { pointer_->set_follow_pointer(on, now()); }

  // Input mode 1 pass-through, 2 regions, 3 whole surface.
  void set_input(uint8_t mode);
  uint8_t input() const { return uint8_t(pointer_->input()); }
  // Equal regions change nothing.
  void set_regions(std::vector<Region> regions) {
    pointer_->set_regions(std::move(regions), now());
  }
  const std::vector<Region>& regions() const { return pointer_->regions(); }
  void set_cursor(std::optional<os::window::CursorIcon> cursor);
  std::optional<os::window::CursorIcon> cursor() const;
  // The view's hit test at a window point: a hidden panel takes nothing.
  bool takes_pointer_at(float x, float y) const;
  // Whether the panel ignores the mouse as the last evaluation left it.
  bool ignores_mouse() const { return ignores_mouse_; }

  // The oldest click the local monitor recorded, when it has this press state.
  std::optional<Click> take_click(bool pressed);
  // The host handled a release.
  void pointer_released() { pointer_->pointer_released(now()); }
  // A press taken by the panel is in progress.
  bool pointer_busy() const { return pointer_->captured(); }

  // Observes the pointer once per host frame (polling while `visible`); gives the next instant
  // it wants to be asked.
  std::optional<os::window::Instant> observe_pointer(os::window::Instant now, bool visible);
  std::optional<os::window::Instant> observe_at() const;
  // What the last observation found; each is cleared when read.
  std::optional<Click> take_pending_release();
  std::optional<Click> take_pending_move();

  // The frame (AppKit's coordinates) the panel would take for this frame record and
  // placement; a pointer placement off every screen falls back to the panel's screen.
  std::optional<os::appkit::Rect> rect(const OverlayFrame& frame, const Placement& placement,
                                       const std::optional<OverlayRect>& rect) const;
  // Gives the panel that frame; nothing when it has it already. A shown panel then looks at
  // the pointer again.
  void place(const OverlayFrame& frame, const Placement& placement,
             const std::optional<OverlayRect>& rect);

  os::window::Window& window() const { return *window_; }
  const std::function<void()>& waker() const { return waker_; }

 private:
  Panel() = default;
  os::window::Instant now() const;
  // The panel's frame in AppKit's coordinates: the window's content.
  os::appkit::Rect frame() const;
  std::shared_ptr<os::window::Window> window_;
  std::function<void()> waker_;
  std::function<os::window::Instant()> now_;
  std::unique_ptr<platform::PanelPointer> pointer_;
  std::unique_ptr<platform::PanelPresence> presence_;
  bool interactive_ = false;
  bool shown_ = false;
  bool key_ = false;
  bool ignores_mouse_ = true;
  double alpha_ = 1;
  uint8_t sharing_ = platform::kSharingReadOnly;
  uint64_t collection_behavior_ = platform::kOverlayCollectionBehavior;
  std::chrono::nanoseconds fade_{0};
  std::optional<int64_t> level_;
  uint64_t routing_ = 0;  // the window server's record of the panel
};

}  // namespace quon::window::overlay
