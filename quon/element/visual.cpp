// Copying a visual part: owned records are copied, shared ones gain a count.
#include "quon/element/visual.h"

#include <algorithm>
#include <bit>

namespace quon::element {

VisualCold::VisualCold(const VisualCold& o)
    : native_surface(o.native_surface),
      shadows(o.shadows.begin(), o.shadows.end()),
      gradient(o.gradient ? std::make_unique<ColorPair>(*o.gradient) : nullptr),
      gradient_stops(o.gradient_stops
                         ? std::make_unique<Gradient>(Gradient{
                               {o.gradient_stops->stops.begin(), o.gradient_stops->stops.end()},
                               o.gradient_stops->kind})
                         : nullptr),
      shape(o.shape),
      pixels(o.pixels),
      clip(o.clip),
      icon(o.icon),
      border_color_alt(o.border_color_alt),
      dash(o.dash),
      dash_phase(o.dash_phase),
      clip_fade(o.clip_fade),
      outline(o.outline),
      group_opacity(o.group_opacity),
      backdrop_blur(o.backdrop_blur),
      enter_delay(o.enter_delay),
      fit(o.fit),
      clip_radii(o.clip_radii),
      continuous_corners(o.continuous_corners),
      effect(o.effect),
      hover_content(o.hover_content),
      hover_claim(o.hover_claim),
      hover_transitions(o.hover_transitions),
      offset(o.offset),
      rotation(o.rotation),
      blur(o.blur),
      press_fill(o.press_fill),
      offset_curve(o.offset_curve),
      scale_curve(o.scale_curve),
      rotation_curve(o.rotation_curve),
      blur_curve(o.blur_curve),
      cache_key(o.cache_key) {}

namespace el {

namespace {

// The IEEE total order as a signed integer key (negative zero sorts before positive zero).
int32_t total_order_key(float v) {
  const int32_t bits = std::bit_cast<int32_t>(v);
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

bool finite(float v) {
  return (std::bit_cast<uint32_t>(v) & 0x7F800000u) != 0x7F800000u;
}

}  // namespace

std::optional<Gradient> normalize_gradient_stops(const GradientKind& kind,
                                                 std::span<const GradientStop> stops) {
  std::vector<GradientStop> kept;
  kept.reserve(4);
  for (const GradientStop& s : stops) {
    if (!finite(s.position)) continue;
    float p = s.position;
    if (p < 0.0f) p = 0.0f;
    if (p > 1.0f) p = 1.0f;
    kept.push_back({p, s.color});
  }
  if (kept.empty()) return std::nullopt;
  if (kept.size() == 1) return Gradient{{{0.0f, kept[0].color}, {1.0f, kept[0].color}}, kind};
  std::stable_sort(kept.begin(), kept.end(), [](const GradientStop& a, const GradientStop& b) {
    return total_order_key(a.position) < total_order_key(b.position);
  });
  if (kept.size() > 8) kept.resize(8);
  return Gradient{std::move(kept), kind};
}

}  // namespace el

}  // namespace quon::element
