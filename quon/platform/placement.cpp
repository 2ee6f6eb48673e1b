// The placement frame.
#include "quon/platform/placement.h"

#include <cmath>

#include "os/dispatch/main_queue.h"

namespace quon::platform::macos {

namespace placement_impl {

// A side of at least 1, where one that is not a number counts as 1.
float side(float v) {
  return std::isnan(v) ? 1.0f : std::fmax(v, 1.0f);
}

// The strict lower and inclusive upper y edge: AppKit's y grows upwards.
bool holds(const os::appkit::Rect& f, const os::appkit::Point& p) {
  return f.x <= p.x && p.x < f.x + f.width && f.y < p.y && p.y <= f.y + f.height;
}

struct Local {
  float x, y, width, height;
};

Local anchored(float sw, float sh, float width, float height, uint8_t horizontal, uint8_t vertical,
               float margin_x, float margin_y) {
  const float w = side(width), h = side(height);
  const float x = horizontal == 0 ? margin_x : horizontal == 1 ? (sw - w) / 2 : sw - w - margin_x;
  const float y = (vertical & 1) == 0 ? margin_y : sh - h - margin_y;
  return {x, y, w, h};
}

}  // namespace placement_impl

using namespace placement_impl;

uint32_t screen_number(const os::appkit::NSScreen& screen) {
  return screen.number;
}

os::appkit::Rect flip_global(const os::appkit::Rect& r, double primary_height) {
  return {r.x, primary_height - r.y - r.height, r.width, r.height};
}

std::optional<os::appkit::Rect> placement_frame(std::span<const os::appkit::NSScreen> screens,
                                                os::appkit::Point mouse,
                                                const PlacementLayout& layout,
                                                const Placement& placement,
                                                std::optional<uint32_t> current) {
  if (screens.empty()) return std::nullopt;
  const os::appkit::NSScreen* chosen = nullptr;
  auto first = [&](auto&& match) -> const os::appkit::NSScreen* {
    for (const auto& s : screens)
      if (match(s)) return &s;
    return nullptr;
  };
  const PlacementMonitor& m = placement.monitor;
  switch (m.kind) {
    case PlacementMonitor::Kind::Monitor:
      chosen = first([&](const auto& s) { return screen_number(s) == m.display; });
      break;
    case PlacementMonitor::Kind::Display:
      if (m.display_kind == 0)
        chosen = first([&](const auto& s) { return screen_number(s) == m.display; });
      break;
    case PlacementMonitor::Kind::Pointer:
      chosen = first([&](const auto& s) { return holds(s.frame, mouse); });
      if (!chosen && current)
        chosen = first([&](const auto& s) { return screen_number(s) == *current; });
      break;
    case PlacementMonitor::Kind::Primary:
      break;
  }
  if (!chosen) chosen = &screens.front();
  const os::appkit::Rect& f = chosen->frame;
  const float sw = float(f.width), sh = float(f.height);
  Local r{};
  if (!placement.anchor) {
    r = anchored(sw, sh, layout.width, layout.height, layout.horizontal, layout.vertical,
                 layout.margin_x, layout.margin_y);
  } else {
    const PlacementAnchor& a = *placement.anchor;
    switch (a.kind) {
      case PlacementAnchor::Kind::Anchored:
        r = anchored(sw, sh, layout.width, layout.height, a.horizontal, a.vertical, a.margin_x,
                     a.margin_y);
        break;
      case PlacementAnchor::Kind::Exact:
        r = {a.x, a.y, side(a.width), side(a.height)};
        break;
      case PlacementAnchor::Kind::Fill:
        r = {0, 0, sw, sh};
        break;
    }
  }
  return os::appkit::Rect{f.x + r.x, f.y + f.height - (double(r.y) + r.height), r.width, r.height};
}

std::optional<os::appkit::Rect> placement_frame(const PlacementLayout& layout,
                                                const Placement& placement,
                                                std::optional<uint32_t> current) {
  if (!os::dispatch::is_main()) return std::nullopt;
  const std::vector<os::appkit::NSScreen> screens = os::appkit::screens();
  return placement_frame(screens, os::appkit::mouse_location(), layout, placement, current);
}

std::optional<os::appkit::Rect> overlay_rect(const PlacementLayout& layout,
                                             const Placement& placement) {
  return placement_frame(layout, placement, std::nullopt);
}

std::optional<os::appkit::Rect> window_placement(float width, float height,
                                                 const Placement& placement) {
  return placement_frame({.width = width, .height = height, .horizontal = 1, .vertical = 0},
                         placement, std::nullopt);
}

}  // namespace quon::platform::macos
