// Outer shadows: one Gaussian record, a hard rectangle or ring, or nothing, decided per shadow.
#pragma once

#include <array>
#include <vector>

#include "quon/element/visual.h"
#include "quon/runtime/paint/display_list.h"

namespace quon::runtime::paint::shadow_paint {

// What the element casting the shadows is, shared by all of its shadows. Device pixels.
struct ShadowBox {
  // The element's own area stays clear of its shadows, which would show through it.
  bool keep_clear = false;
  float clear_radius = 0;               // negative: continuous corner
  std::array<float, 4> rect{};          // x, y, width, height
  std::array<float, 4> radii{};         // not negative, TL TR BR BL
  std::array<float, 4> signed_radii{};  // negative: continuous
  float scale = 1;                      // for offsets and spread: window scale times zoom
  float blur_scale = 1;                 // for the blur: the window scale alone
  float opacity = 1;
  std::array<float, 4> clip = kNoClip;  // left, top, right, bottom
  std::array<float, 4> fade{};          // fade widths of the clip
  bool srgb = false;
  // The element's fill hides its box, so a large shadow may leave that part out.
  bool opaque_cover = false;
};

// Appends the records of one outer shadow; colour is straight linear RGBA and replaces the
// shadow's own.
void push_shadow(std::vector<Instance>& list, const Shadow& shadow,
                 const std::array<float, 4>& colour, const ShadowBox& target);

}  // namespace quon::runtime::paint::shadow_paint
