// Effect and backdrop-blur slot records.
#include "quon/runtime/paint/paint_slots.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/pack.h"

namespace quon::runtime::paint::paint_slots {

namespace {

std::array<float, 4> lanes(const Box& b) {
  return {b.x0, b.y0, b.x1, b.y1};
}

// NaN loses in both.
float max_of(float a, float b) {
  return std::isnan(b) ? a : std::isnan(a) ? b : std::max(a, b);
}
float min_of(float a, float b) {
  return std::isnan(b) ? a : std::isnan(a) ? b : std::min(a, b);
}

}  // namespace

EffectPush push_effect(std::vector<Instance>& list, const EffectSlot& slot, uint32_t spring,
                       const SlotTarget& target, float scale, float opacity) {
  Instance e;
  e.rect = target.rect;
  e.radii = target.radii;
  e.fill = {0, 0, 0, 1};
  // Two 16-bit halves, so the index survives the trip through f32 exactly.
  e.border = {float(spring & 0xFFFFu), float(spring >> 16), 0, 0};
  e.params = {slot.backdrop() ? 1.0f : 0.0f, float(kEffectSlot), slot.size() * scale, scale};
  e.uv = slot.params;
  e.clip = target.clip;
  e.fade = target.fade;
  if (opacity >= 1) {
    list.push_back(e);
    return {false, uint32_t(list.size() - 1)};
  }
  // A translucent effect runs in a layer of its own, composited at the opacity and clipped as
  // the element; the slot inside is unclipped. The scope is closed directly: folding would keep
  // it anyway, since a single slot folds only at opacity 1.
  Instance begin;
  begin.rect = target.rect;
  begin.fill = {0, 0, 0, std::max(opacity, 0.0f)};
  begin.params = {0, float(kLayerBegin), 0, 0};
  begin.clip = target.clip;
  begin.fade = target.fade;
  list.push_back(begin);
  e.clip = kNoClip;
  list.push_back(e);
  const uint32_t index = uint32_t(list.size() - 1);
  list.push_back(Instance::end_layer_record());
  return {true, index};
}

float push_backdrop_blur(std::vector<Instance>& list, const BackdropBox& element,
                         const BackdropClip& clip, const std::optional<Rounded>& rounded,
                         float blur, float scale, float opacity) {
  Box c = clip.clip;
  bool keep_radii = false;
  if (rounded) {
    c = cut(c, rounded->rect);
    // Only a rounded clip lying wholly inside the plain clip keeps its corners.
    keep_radii = c == rounded->rect;
  }
  Instance r;
  r.rect = element.rect;
  r.radii = element.radii;
  if (element.continuous) {
    for (float& v : r.radii)
      v = -v;
  }
  r.fill = {0, 0, 0, opacity};
  r.params = {blur * scale, float(kBackdropBlur), 0, scale};
  r.clip = lanes(c);
  r.fade = pack_fade(clip.fade_widths, clip.fade_rect, c);
  if (keep_radii) r.fade[3] = pack_clip_radii(c, rounded->radii);
  list.push_back(r);

  float top = 0;
  for (float v : element.radii)
    top = max_of(top, v);
  const float half = 0.5f * min_of(element.rect[2], element.rect[3]);
  const float rho = max_of(0.0f, min_of(top, half));
  return element.continuous ? -rho : rho;
}

}  // namespace quon::runtime::paint::paint_slots
