// The nonactivating overlay panel: a borderless floating panel of the class QuonOverlayPanel that
// takes over the content view of a window the window layer made, so that the overlay floats over
// every Space and full-screen application, shows and fades without activating the application,
// lets clicks through outside its interactive regions and can stay out of screen capture. The
// event-loop window stays alive, empty and never shown; the panel bridge reconciles the two.
// A framework window that asks to be a panel keeps its chrome (`adopt_window`). Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "os/appkit/ns_window.h"
#include "os/window/window.h"
#include "quon/element/cursor.h"
#include "quon/platform/geometry.h"
#include "quon/platform/panel_bridge.h"
#include "quon/platform/panel_pointer.h"
#include "quon/platform/panel_presence.h"
#include "quon/platform/placement.h"

namespace quon::platform {

// NSWindowStyleMaskNonactivatingPanel.
inline constexpr uint64_t kStyleNonactivatingPanel = 0x80;
// The status and floating window levels.
inline constexpr int64_t kStatusWindowLevel = 25;
inline constexpr int64_t kFloatingWindowLevel = 3;

struct PanelOptions {
  macos::Placement placement;
  // Keeps track of the screen under the pointer.
  bool follow_pointer = false;
  bool exclude_from_capture = false;
  // The panel may become the key window.
  bool takes_keys = false;
  // Created invisible: alpha 0, ignoring the mouse.
  bool prewarm = false;
  // Added to the status window level.
  uint8_t level_offset = 0;
  PanelInput input = PanelInput::Legacy;
};

class Panel {
 public:
  using Instant = os::window::Instant;
  using Prewarm = PanelPresence::Prewarm;

  // None off the main thread, without an AppKit view in a window, when the panel gets no window
  // number or its bridge cannot be installed; the view then stays with the window.
  static std::unique_ptr<Panel> create(const os::window::Window& window, bool interactive,
                                       PanelOptions options, std::function<void()> wake,
                                       bool keep_chrome, float width, float height);
  // How the overlay host makes its panels: no chrome.
  static std::unique_ptr<Panel> adopt(const os::window::Window& window, float width, float height,
                                      bool interactive, PanelOptions options,
                                      std::function<void()> wake) {
    return create(window, interactive, std::move(options), std::move(wake), false, width, height);
  }
  // A framework window that asks to be a panel: it keeps its chrome, takes keys and the whole
  // frame, and then gets what the options give. `invisible`: the window is created invisible.
  static std::unique_ptr<Panel> adopt_window(const os::window::Window& window,
                                             const macos::WindowConfig& config, bool invisible,
                                             float width, float height);
  // Gives the view back to the window.
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // The instant evaluations are measured on (the steady clock unless set).
  void set_clock(std::function<Instant()> now) { now_ = std::move(now); }

  void show(std::chrono::nanoseconds fade);
  void hide(std::chrono::nanoseconds fade);
  // Orders the panel in invisibly while the token is held.
  Prewarm prewarm() { return presence_->prewarm(); }
  // 2 when on, 0 when off.
  uint8_t set_capture_exclusion(bool on) { return presence_->set_capture_exclusion(on); }
  void set_level(int64_t level) { panel_->send("setLevel:", {level}); }
  // Only when the options allow keys.
  void request_keys();
  bool is_key() const { return panel_->is_key; }
  bool occluded() const;
  int64_t window_number() const { return int64_t(panel_->window_number); }

  // The placement frame with the screen under the pointer as the pointer's fallback.
  std::optional<os::appkit::Rect> rect(const macos::PlacementLayout& layout,
                                       const macos::Placement& placement) const;
  // Moves the window and the panel there; nothing when the panel has that frame.
  void place(const macos::PlacementLayout& layout, const macos::Placement& placement);

  // The pointer (quon/platform/panel_pointer.h).
  void set_cursor(std::optional<cursor::Cursor> cursor) { pointer_->set_cursor(cursor, now()); }
  std::optional<std::pair<float, float>> take_click(bool pressed) {
    return pointer_->take_click(pressed);
  }
  void set_regions(std::vector<Region> regions) {
    pointer_->set_regions(std::move(regions), now());
  }
  uint8_t global_pointer() const { return pointer_->global_pointer(); }
  void observe_pointer(Instant now, bool polling_allowed);
  void pointer_released() { pointer_->pointer_released(now()); }
  void set_follow_pointer(bool on) {
    follow_pointer_ = on;
    pointer_->set_follow_pointer(on, now());
  }
  void set_input(PanelInput input) { pointer_->set_input(input, now()); }
  // What the host takes each frame.
  std::optional<std::pair<float, float>> take_released() { return pointer_->take_released(); }
  std::optional<std::pair<float, float>> take_pending() { return pointer_->take_pending(); }

  // What the host and tests read.
  bool shown() const { return shown_; }
  const PanelOptions& options() const { return options_; }
  const PanelPointer& pointer() const { return *pointer_; }
  const Presence& presence() const { return presence_->presence(); }
  bool reports_visible() const { return presence_->reports_visible(); }
  const std::shared_ptr<os::appkit::NSWindow>& panel() const { return panel_; }
  const std::shared_ptr<os::appkit::NSWindow>& window() const { return window_; }
  const std::shared_ptr<os::appkit::NSView>& content_view() const { return view_; }

 private:
  Panel() = default;
  Instant now() const { return now_ ? now_() : std::chrono::steady_clock::now(); }
  // Puts the view back when it left the panel, and releases a press in progress then.
  void check_view();

  std::optional<panel_bridge::Bridge> bridge_;
  PanelOptions options_;
  std::shared_ptr<PanelPointer> pointer_;
  std::shared_ptr<bool> prewarming_, fading_;
  std::unique_ptr<PanelPresence> presence_;
  std::shared_ptr<os::appkit::NSWindow> panel_;
  std::shared_ptr<os::appkit::NSWindow> window_;
  std::shared_ptr<os::appkit::NSView> view_;
  std::function<void()> wake_;
  std::function<Instant()> now_;
  bool follow_pointer_ = false;
  bool shown_ = false;
};

// The panel class, registered once per process; none when the runtime refused it.
std::shared_ptr<os::appkit::Class> overlay_panel_class();

}  // namespace quon::platform
