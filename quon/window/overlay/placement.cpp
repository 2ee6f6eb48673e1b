// The host's placement records as the platform's.
#include "quon/window/overlay/placement.h"

#include <cmath>

#include "base/saturating.h"

namespace quon::window::overlay::placement {

namespace pm = platform::macos;

pm::PlacementLayout layout_of(const OverlayFrame& f) {
  return {.width = f.width,
          .height = f.height,
          .margin_y = f.y_margin,
          .margin_x = f.x_margin,
          .horizontal = uint8_t(f.h_align),
          .vertical = uint8_t(f.from_bottom ? 1 : 0)};
}

pm::Placement placement_of(const Placement& p, const std::optional<OverlayRect>& rect) {
  pm::Placement out;
  using K = pm::PlacementMonitor::Kind;
  switch (p.kind) {
    case Placement::Kind::Primary:
      out.monitor = {K::Primary};
      break;
    case Placement::Kind::Pointer:
      out.monitor = {K::Pointer};
      break;
    case Placement::Kind::Monitor:
      // A placement whose monitor is gone matches no screen and lands on the primary.
      out.monitor = p.monitor ? pm::PlacementMonitor{K::Monitor, p.monitor->id}
                              : pm::PlacementMonitor{K::Primary};
      break;
    case Placement::Kind::Display:
      out.monitor = {K::Display, p.display_id, p.selector};
      break;
  }
  if (rect) {
    using A = pm::PlacementAnchor::Kind;
    switch (rect->kind) {
      case OverlayRect::Kind::Aligned:
        out.anchor = pm::PlacementAnchor{.kind = A::Anchored,
                                         .horizontal = uint8_t(rect->h_align),
                                         .vertical = uint8_t(rect->from_bottom ? 1 : 0),
                                         .margin_x = rect->b,
                                         .margin_y = rect->a};
        break;
      case OverlayRect::Kind::At:
        out.anchor = pm::PlacementAnchor{
            .kind = A::Exact, .x = rect->a, .y = rect->b, .width = rect->c, .height = rect->d};
        break;
      case OverlayRect::Kind::Fill:
        out.anchor = pm::PlacementAnchor{.kind = A::Fill};
        break;
    }
  }
  return out;
}

std::optional<os::appkit::Rect> frame(const OverlayFrame& f, const Placement& placement,
                                      const std::optional<OverlayRect>& rect) {
  return pm::overlay_rect(layout_of(f), placement_of(placement, rect));
}

std::optional<os::window::PhysicalPosition> origin(const os::appkit::Rect& f) {
  const std::vector<os::appkit::NSScreen> screens = os::appkit::screens();
  if (screens.empty()) return std::nullopt;
  const double top = f.y + f.height;
  const os::appkit::NSScreen* on = &screens.front();
  for (const auto& s : screens) {
    if (f.x >= s.frame.x && f.x < s.frame.x + s.frame.width && top > s.frame.y &&
        top <= s.frame.y + s.frame.height) {
      on = &s;
      break;
    }
  }
  const double scale = on->backing_scale_factor > 0 ? on->backing_scale_factor : 1.0;
  const os::appkit::Rect global = pm::flip_global(f, screens.front().frame.height);
  return os::window::PhysicalPosition{base::saturating_cast<int32_t>(std::round(global.x * scale)),
                                      base::saturating_cast<int32_t>(std::round(global.y * scale))};
}

}  // namespace quon::window::overlay::placement
