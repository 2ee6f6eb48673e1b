// Monitor choice and the origin and size maths of an overlay.
#include "quon/window/overlay/placement.h"

#include <cmath>

#include "base/saturating.h"

namespace quon::window::overlay::placement {

using os::window::Monitor;

// The window layer promises a positive, finite, normal scale; anything else counts as 1.
double scale_of(const Monitor& m) {
  const double s = m.scale_factor;
  return std::isnormal(s) && s > 0 ? s : 1.0;
}

namespace {

// Round to nearest, ties away from zero, into 32 bits.
int64_t round_px(double v) {
  return base::saturating_cast<int32_t>(std::round(v));
}

int32_t clamp32(int64_t v) {
  return base::saturating_cast<int32_t>(v);
}

// A dimension of at least 1, where one that is not a number counts as 1.
float at_least_one(float v) {
  return std::isnan(v) ? 1.0f : std::fmax(v, 1.0f);
}

bool same_monitor(const Monitor& a, const Monitor& b) {
  return a.id == b.id;
}

}  // namespace

std::optional<Monitor> monitor(std::span<const Monitor> monitors,
                               const std::optional<Monitor>& primary, const Placement& placement) {
  if (monitors.empty()) return std::nullopt;
  auto find = [&](auto&& match) -> std::optional<size_t> {
    for (size_t i = 0; i < monitors.size(); ++i)
      if (match(monitors[i])) return i;
    return std::nullopt;
  };
  std::optional<size_t> chosen;
  if (placement.kind == Placement::Kind::Monitor && placement.monitor) {
    chosen = find([&](const Monitor& m) { return same_monitor(m, *placement.monitor); });
  } else if (placement.kind == Placement::Kind::Display && placement.selector == 0) {
    chosen = find([&](const Monitor& m) { return m.id == placement.display_id; });
  }
  if (!chosen && primary)
    chosen = find([&](const Monitor& m) { return same_monitor(m, *primary); });
  return monitors[chosen.value_or(0)];
}

std::optional<Monitor> monitor(const os::window::ActiveLoop& loop, const Placement& placement) {
  const std::vector<Monitor> list = loop.available_monitors();
  return monitor(list, loop.primary_monitor(), placement);
}

std::optional<os::window::PhysicalPosition> position(const Monitor& m, const OverlayFrame& frame,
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
      const int64_t wp = round_px(s * frame.width);
      x = ox + (W - wp) / 2;  // truncates toward zero
    } else {
      const int64_t wp = round_px(s * frame.width);
      x = ox + W - (wp + round_px(s * frame.x_margin));
    }
    const int64_t ym = round_px(s * frame.y_margin);
    const int64_t y = frame.from_bottom ? oy + H - (hp + ym) : oy + ym;
    return os::window::PhysicalPosition{clamp32(x), clamp32(y)};
  }

  switch (rect->kind) {
    case OverlayRect::Kind::Aligned: {
      const float sf = static_cast<float>(s);
      const float Wp = static_cast<float>(W) / sf, Hp = static_cast<float>(H) / sf;
      const float fw = at_least_one(frame.width), fh = at_least_one(frame.height);
      const float free = Wp - fw;
      const float horizontal = rect->h_align == HAlign::Start    ? rect->b
                               : rect->h_align == HAlign::Centre ? free * 0.5f
                                                                 : free - rect->b;
      const float vertical = rect->from_bottom ? Hp - fh - rect->a : rect->a;
      return os::window::PhysicalPosition{clamp32(ox + round_px(s * horizontal)),
                                          clamp32(oy + round_px(s * vertical))};
    }
    case OverlayRect::Kind::At:
      return os::window::PhysicalPosition{clamp32(ox + round_px(s * rect->a)),
                                          clamp32(oy + round_px(s * rect->b))};
    case OverlayRect::Kind::Fill:
      return os::window::PhysicalPosition{clamp32(ox), clamp32(oy)};
  }
  return std::nullopt;
}

std::optional<os::window::PhysicalPosition> position(const os::window::ActiveLoop& loop,
                                                     const OverlayFrame& frame,
                                                     const Placement& placement,
                                                     const std::optional<OverlayRect>& rect) {
  const std::optional<Monitor> m = monitor(loop, placement);
  if (!m) return std::nullopt;
  return position(*m, frame, rect);
}

SizePoints size(const Monitor& m, SizePoints requested, const std::optional<OverlayRect>& rect) {
  const double s = scale_of(m);
  if (rect && rect->kind == OverlayRect::Kind::Fill)
    return {static_cast<float>(m.size.width / s), static_cast<float>(m.size.height / s)};
  const SizePoints raw =
      rect && rect->kind == OverlayRect::Kind::At ? SizePoints{rect->c, rect->d} : requested;
  return {at_least_one(raw.width), at_least_one(raw.height)};
}

std::optional<SizePoints> size(const os::window::ActiveLoop& loop, SizePoints requested,
                               const Placement& placement, const std::optional<OverlayRect>& rect) {
  const std::optional<Monitor> m = monitor(loop, placement);
  if (!m) return std::nullopt;
  return size(*m, requested, rect);
}

}  // namespace quon::window::overlay::placement

namespace quon::window::overlay::macos {

PointRect overlay_rect(const os::window::Monitor& m, const OverlayFrame& frame,
                       const std::optional<OverlayRect>& rect) {
  const double s = placement::scale_of(m);
  // position() always answers for a monitor.
  const os::window::PhysicalPosition at = *placement::position(m, frame, rect);
  const SizePoints size = placement::size(m, {frame.width, frame.height}, rect);
  return {static_cast<float>(at.x / s), static_cast<float>(at.y / s), size.width, size.height};
}

std::optional<PointRect> overlay_rect(const os::window::ActiveLoop& loop, const OverlayFrame& frame,
                                      const Placement& placement,
                                      const std::optional<OverlayRect>& rect) {
  const std::optional<os::window::Monitor> m = placement::monitor(loop, placement);
  if (!m) return std::nullopt;
  return overlay_rect(*m, frame, rect);
}

}  // namespace quon::window::overlay::macos
