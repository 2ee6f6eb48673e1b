// Gradient fills of a box: the vertical two-colour gradient (one kind-4 record) and gradients of
// several stops, one kind-11 record per pair of neighbouring stops.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "quon/element/visual.h"
#include "quon/runtime/paint/display_list.h"

namespace quon::runtime::paint::gradients {

using Rgba = std::array<float, 4>;

// The box the gradients fill, in device pixels, with the lanes every record of it carries.
struct Target {
  std::array<float, 4> rect{};          // x, y, width, height
  std::array<float, 4> signed_radii{};  // negative: continuous
  std::array<float, 4> clip = kNoClip;
  std::array<uint32_t, 4> fade{};
  float opacity = 1;  // the box opacity
  float scale = 1;    // device pixels per point: window scale times zoom
  bool srgb = false;
};

// The vertical gradient from top to bottom (current colours). fill is the box fill
// premultiplied by its own alpha, folded in under the gradient when fold is set.
void push_vertical(std::vector<Instance>& list, const Target& t, const Color& top,
                   const Color& bottom, const Rgba& fill, bool fold);

// Whether the plain fill is folded into the vertical gradient instead of drawn on its own.
bool folds_fill(bool merged, float opacity, float fill_alpha);

// A gradient of stops with their current colours. Angled (GradientKind::kLinear): values[0] is
// the angle in radians, 0 running from the bottom edge up, growing clockwise. Radial: values are
// the centre as fractions of the box and the ellipse's radii in points.
void push_stops(std::vector<Instance>& list, const Target& t, std::span<const GradientStop> stops,
                const GradientKind& kind);

}  // namespace quon::runtime::paint::gradients
