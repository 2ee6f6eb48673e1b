// Where an overlay panel or a window goes: the screen a placement chooses (by display number,
// the primary, the one under the pointer) and the frame on it (anchored with margins, an exact
// rectangle, the whole screen, or the caller's default layout). Frames come out in AppKit's
// global coordinates, ready to set on a window; the framework's own global coordinates have
// their origin at the primary screen's top left with y downwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "os/appkit/ns_window.h"

namespace quon::platform::macos {

// The screen a placement chooses.
struct PlacementMonitor {
  enum class Kind : uint8_t { Monitor, Primary, Pointer, Display };
  Kind kind = Kind::Primary;
  // Monitor: the monitor's display identifier. Display: the screen number (kind 0 only).
  uint32_t display = 0;
  uint32_t display_kind = 0;
};

// The frame on that screen, relative to its top left, in points.
struct PlacementAnchor {
  enum class Kind : uint8_t { Anchored, Exact, Fill };
  Kind kind = Kind::Anchored;
  // Anchored: 0 start, 1 centre, other end; vertical bit 0 set measures from the bottom.
  uint8_t horizontal = 0, vertical = 0;
  float margin_x = 0, margin_y = 0;
  // Exact.
  float x = 0, y = 0, width = 0, height = 0;
};

struct Placement {
  PlacementMonitor monitor;
  std::optional<PlacementAnchor> anchor;
};

// The default layout that decides a placement without an anchor.
struct PlacementLayout {
  float width = 0, height = 0;
  float margin_y = 0, margin_x = 0;
  uint8_t horizontal = 0;  // 0 start, 1 centre, 2 end
  uint8_t vertical = 0;    // bit 0 clear top, set bottom
};

// deviceDescription's "NSScreenNumber".
uint32_t screen_number(const os::appkit::NSScreen& screen);

// An AppKit rectangle in the framework's top-left coordinates and back, for a primary screen
// of this height; the conversion is its own inverse.
os::appkit::Rect flip_global(const os::appkit::Rect& r, double primary_height);

// The placement's frame among these screens (the primary first) with the mouse at this AppKit
// location; `current` is the screen number a pointer placement falls back to. None without
// screens.
std::optional<os::appkit::Rect> placement_frame(std::span<const os::appkit::NSScreen> screens,
                                                os::appkit::Point mouse,
                                                const PlacementLayout& layout,
                                                const Placement& placement,
                                                std::optional<uint32_t> current);
// The same over the system's screens and mouse location; none off the main thread.
std::optional<os::appkit::Rect> placement_frame(const PlacementLayout& layout,
                                                const Placement& placement,
                                                std::optional<uint32_t> current);
// The placement frame without a current screen.
std::optional<os::appkit::Rect> overlay_rect(const PlacementLayout& layout,
                                             const Placement& placement);
// A window's placement: its size centred at the top of the chosen screen.
std::optional<os::appkit::Rect> window_placement(float width, float height,
                                                 const Placement& placement);

}  // namespace quon::platform::macos
