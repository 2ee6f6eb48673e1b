// Where an overlay goes: which monitor, its origin in physical pixels and its size in points,
// computed from the monitor list so that a window can be placed before any panel exists.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "os/window/window.h"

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

// The monitor's scale factor; one that is not a positive, finite, normal number counts as 1.
double scale_of(const os::window::Monitor& monitor);

// The monitor a placement picks from a list in the platform's order: the carried monitor or
// display when present, else the primary, else the first; none without monitors.
std::optional<os::window::Monitor> monitor(std::span<const os::window::Monitor> monitors,
                                           const std::optional<os::window::Monitor>& primary,
                                           const Placement& placement);
std::optional<os::window::Monitor> monitor(const os::window::ActiveLoop& loop,
                                           const Placement& placement);

// The overlay's origin in physical pixels on the chosen monitor; none without a monitor.
std::optional<os::window::PhysicalPosition> position(const os::window::Monitor& monitor,
                                                     const OverlayFrame& frame,
                                                     const std::optional<OverlayRect>& rect);
std::optional<os::window::PhysicalPosition> position(const os::window::ActiveLoop& loop,
                                                     const OverlayFrame& frame,
                                                     const Placement& placement,
                                                     const std::optional<OverlayRect>& rect);

// The overlay's size in points on the monitor, from its rect and the requested size.
SizePoints size(const os::window::Monitor& monitor, SizePoints requested,
                const std::optional<OverlayRect>& rect);
// None when there is no monitor: the size stays as it is.
std::optional<SizePoints> size(const os::window::ActiveLoop& loop, SizePoints requested,
                               const Placement& placement, const std::optional<OverlayRect>& rect);

}  // namespace placement

// A rectangle in global points: origin and size.
struct PointRect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PointRect&, const PointRect&) = default;
};

namespace macos {

// The frame a panel would take for this frame record and placement, computed without one:
// the origin of placement::position and the size of placement::size, both in points of the
// chosen monitor. None without a monitor.
PointRect overlay_rect(const os::window::Monitor& monitor, const OverlayFrame& frame,
                       const std::optional<OverlayRect>& rect);
std::optional<PointRect> overlay_rect(const os::window::ActiveLoop& loop, const OverlayFrame& frame,
                                      const Placement& placement,
                                      const std::optional<OverlayRect>& rect);

}  // namespace macos
}  // namespace quon::window::overlay
