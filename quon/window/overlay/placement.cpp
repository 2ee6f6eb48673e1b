// The host's placement records as the platform's, and a window's monitor and origin.
#include "quon/window/overlay/placement.h"

#include <cmath>

#include "base/saturating.h"

namespace quon::window::overlay::placement {

namespace pm = platform::macos;
using os::window::Monitor;
using os::window::PhysicalPosition;

namespace {

// The window layer promises a positive, finite, normal scale; anything else counts as 1.
double scale_of(const Monitor& m) {
  return std::isnormal(m.scale_factor) && m.scale_factor > 0 ? m.scale_factor : 1.0;
}

// Round to nearest, ties away from zero, into 32 bits (wider while summing).
int64_t round_px(double v) {
  return base::saturating_cast<int32_t>(std::round(v));
}

PhysicalPosition at(int64_t x, int64_t y) {
  return {base::saturating_cast<int32_t>(x), base::saturating_cast<int32_t>(y)};
}

// A side of at least 1, where one that is not a number counts as 1.
float at_least_one(float v) {
  return std::isnan(v) ? 1.0f : std::fmax(v, 1.0f);
}

PhysicalPosition position_on(const Monitor& m, const OverlayFrame& frame,
                             const std::optional<OverlayRect>& rect) {
  const double s = scale_of(m);
  const os::window::PointPosition bounds = os::window::display_bounds_origin(m);
  const int64_t ox = round_px(bounds.x * s), oy = round_px(bounds.y * s);
  const int64_t W = m.size.width, H = m.size.height;
  if (!rect) {
    const int64_t hp = round_px(s * frame.height);
    int64_t x = 0;
    if (frame.h_align == HAlign::Start) {
      x = ox + round_px(s * frame.x_margin);
    } else if (frame.h_align == HAlign::Centre) {
      x = ox + (W - round_px(s * frame.width)) / 2;  // truncates toward zero
    } else {
      x = ox + W - (round_px(s * frame.width) + round_px(s * frame.x_margin));
    }
    const int64_t ym = round_px(s * frame.y_margin);
    return at(x, frame.from_bottom ? oy + H - (hp + ym) : oy + ym);
  }
  switch (rect->kind) {
    case OverlayRect::Kind::Aligned: {
      // In points, as 32-bit floats.
      const float sf = float(s);
      const float Wp = float(W) / sf, Hp = float(H) / sf;
      const float free = Wp - at_least_one(frame.width);
      const float horizontal = rect->h_align == HAlign::Start    ? rect->b
                               : rect->h_align == HAlign::Centre ? free * 0.5f
                                                                 : free - rect->b;
      const float vertical =
          rect->from_bottom ? Hp - at_least_one(frame.height) - rect->a : rect->a;
      return at(ox + round_px(s * horizontal), oy + round_px(s * vertical));
    }
    case OverlayRect::Kind::At:
      return at(ox + round_px(s * rect->a), oy + round_px(s * rect->b));
    case OverlayRect::Kind::Fill:
      break;
  }
  return at(ox, oy);
}

}  // namespace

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

std::optional<Monitor> monitor(std::span<const Monitor> monitors,
                               const std::optional<Monitor>& primary, const Placement& placement) {
  if (monitors.empty()) return std::nullopt;
  auto find = [&](auto&& match) -> std::optional<size_t> {
    for (size_t i = 0; i < monitors.size(); ++i)
      if (match(monitors[i])) return i;
    return std::nullopt;
  };
  std::optional<size_t> chosen;
  if (placement.kind == Placement::Kind::Monitor && placement.monitor)
    chosen = find([&](const Monitor& m) { return m.id == placement.monitor->id; });
  else if (placement.kind == Placement::Kind::Display && placement.selector == 0)
    chosen = find([&](const Monitor& m) { return m.id == placement.display_id; });
  if (!chosen && primary) chosen = find([&](const Monitor& m) { return m.id == primary->id; });
  return monitors[chosen.value_or(0)];
}

std::optional<Monitor> monitor(const os::window::ActiveLoop& loop, const Placement& placement) {
  const std::vector<Monitor> list = loop.available_monitors();
  return monitor(list, loop.primary_monitor(), placement);
}

std::optional<PhysicalPosition> position(const os::window::ActiveLoop& loop,
                                         const OverlayFrame& frame, const Placement& placement,
                                         const std::optional<OverlayRect>& rect) {
  const std::optional<Monitor> m = monitor(loop, placement);
  if (!m) return std::nullopt;
  return position_on(*m, frame, rect);
}

}  // namespace quon::window::overlay::placement
