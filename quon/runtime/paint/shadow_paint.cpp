// Outer shadows.
#include "quon/runtime/paint/shadow_paint.h"

#include <algorithm>

#include "quon/runtime/paint/bands.h"
#include "quon/runtime/paint/blend.h"
#include "quon/runtime/paint/pack.h"

namespace quon::runtime::paint::shadow_paint {

void push_shadow(std::vector<Instance>& list, const Shadow& shadow,
                 const std::array<float, 4>& colour, const ShadowBox& target) {
  const bool offset = shadow.x != 0 || shadow.y != 0;
  const bool blurred = shadow.blur > 0;
  const float s = shadow.spread * target.scale;
  if (!blurred && !offset && s <= 0) return;

  const float ox = shadow.x * target.scale, oy = shadow.y * target.scale;
  const auto& r = target.rect;
  Instance in;
  in.rect = {r[0] + ox - s, r[1] + oy - s, r[2] + 2 * s, r[3] + 2 * s};
  for (size_t i = 0; i < 4; ++i)
    in.radii[i] = target.radii[i] > 0 ? std::max(target.radii[i] + s, 0.0f) : 0;
  const std::array<float, 4> c = blend::premul(colour, target.srgb, target.opacity);
  in.clip = target.clip;
  const Box clip{target.clip[0], target.clip[1], target.clip[2], target.clip[3]};
  in.fade = pack_fade(target.fade, clip, clip);

  if (blurred || (target.keep_clear && offset)) {
    // Gaussian; a hard offset shadow that must keep the box clear takes the thinnest blur.
    const float sigma = blurred ? std::max(shadow.blur * target.blur_scale * 0.5f, 0.5f) : 0.5f;
    in.fill = c;
    in.params = {0, float(kShadow), sigma, 1};
    if (target.keep_clear) {
      in.radii[3] = target.clear_radius;
      in.uv = {r[0] - in.rect[0], r[1] - in.rect[1], r[2], r[3]};
    }
    if (!target.opaque_cover) {
      list.push_back(in);
      return;
    }
    float reach = 0;
    for (float sr : target.signed_radii)
      reach = std::max(reach, bands::corner_reach(sr));
    const float m = 1 + reach;
    const float dx = r[0] - in.rect[0], dy = r[1] - in.rect[1];
    bands::push_banded(list, in, {dx + m, dy + m, dx + r[2] - m, dy + r[3] - m}, 3 * sigma + 1);
    return;
  }
  in.params = {0, float(kRoundedRect), 0, 1};
  if (offset) {
    in.fill = c;
  } else {
    // Only the part outside the element shows: a ring whose inner edge is the element's edge.
    in.border = c;
    in.params[0] = s;
  }
  list.push_back(in);
}

}  // namespace quon::runtime::paint::shadow_paint
