// Where an overlay goes, as the host keeps it: which screen (the primary, the one under the
// pointer, a monitor or a display by number), where on it (aligned with margins, at a point,
// filling it) and the frame record whose size and margins decide when nothing else does. A
// panel's frame is the platform's placement frame (quon/platform/placement.h); a window's
// origin is worked out here, in pixels of the chosen monitor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "os/appkit/ns_window.h"
#include "os/window/window.h"
#include "quon/platform/placement.h"

namespace quon::window::overlay {

// Which monitor the overlay goes on.
struct Placement {
  enum class Kind : uint8_t { Primary, Pointer, Monitor, Display };
  Kind kind = Kind::Primary;
  // Kind Monitor: the retained monitor, released when the placement is replaced or dropped.
  std::shared_ptr<const os::window::Monitor> monitor{};
  // Kind Display: selector 0 picks the display by its identifier.
  uint32_t selector = 0;
  uint32_t display_id = 0;

  static Placement primary() { return {}; }
  static Placement pointer() { return {Kind::Pointer}; }
  static Placement on(std::shared_ptr<const os::window::Monitor> m) {
    return {Kind::Monitor, std::move(m)};
  }
  static Placement display(uint32_t selector, uint32_t id) {
    return {Kind::Display, nullptr, selector, id};
  }
};

// Where an overlay sits across the monitor.
enum class HAlign : uint8_t { Start, Centre, End };

// Where on the monitor, and for At and Fill how large.
struct OverlayRect {
  enum class Kind : uint8_t { Aligned, At, Fill };
  Kind kind = Kind::Aligned;
  HAlign h_align = HAlign::Start;
  bool from_bottom = false;
  // Aligned: a vertical offset, b horizontal offset. At: x, y, width, height. Points.
  float a = 0, b = 0, c = 0, d = 0;
  friend bool operator==(const OverlayRect&, const OverlayRect&) = default;
};

// The host's frame record: the current size in points, margins and alignment used when the
// overlay has no OverlayRect.
struct OverlayFrame {
  float width = 0, height = 0;
  float y_margin = 0, x_margin = 0;
  HAlign h_align = HAlign::Start;
  bool from_bottom = false;
  friend bool operator==(const OverlayFrame&, const OverlayFrame&) = default;
};

struct SizePoints {
  float width = 0, height = 0;
  friend bool operator==(const SizePoints&, const SizePoints&) = default;
};

namespace placement {

// The platform's records for the host's: the layout from the frame record, the placement
// (screen and anchor) from the placement and rectangle.
platform::macos::PlacementLayout layout_of(const OverlayFrame& frame);
platform::macos::Placement placement_of(const Placement& placement,
                                        const std::optional<OverlayRect>& rect);

// The overlay's frame (AppKit's coordinates) with no panel yet; none without screens or off
// the main thread.
std::optional<os::appkit::Rect> frame(const OverlayFrame& frame, const Placement& placement,
                                      const std::optional<OverlayRect>& rect);

// The monitor a placement picks from a list in the platform's order: the carried monitor or
// display when present, else the primary, else the first; none without monitors. A pointer
// placement, which only the platform resolves, is the primary here.
std::optional<os::window::Monitor> monitor(std::span<const os::window::Monitor> monitors,
                                           const std::optional<os::window::Monitor>& primary,
                                           const Placement& placement);
std::optional<os::window::Monitor> monitor(const os::window::ActiveLoop& loop,
                                           const Placement& placement);

// Where the overlay's window starts, in physical pixels: every point of the placement is
// converted with the chosen monitor's scale, wherever the window ends up. None without monitors.
std::optional<os::window::PhysicalPosition> position(const os::window::ActiveLoop& loop,
                                                     const OverlayFrame& frame,
                                                     const Placement& placement,
                                                     const std::optional<OverlayRect>& rect);

}  // namespace placement
}  // namespace quon::window::overlay
