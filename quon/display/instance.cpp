// Layer-scope records and the folding of trivial scopes at their end.
#include "quon/display/instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/fatal.h"
#include "quon/display/pack.h"

namespace quon::display {

namespace {

// NaN counts as the lower bound.
float clamp_or_low(float v, float lo, float hi) {
  return std::isnan(v) ? lo : std::clamp(v, lo, hi);
}

void scale_colour(std::array<float, 4>& c, float k) {
  for (float& v : c)
    v *= k;
}

}  // namespace

bool operator==(const Instance& a, const Instance& b) {
  return std::memcmp(&a, &b, sizeof(Instance)) == 0;
}

uint8_t Instance::kind() const {
  const float k = params[1];
  if (!(k >= 0 && k <= float(kBackdropBlur)) || k != std::floor(k)) return 255;
  return uint8_t(k);
}

Instance Instance::begin_layer(const std::array<float, 4>& rect, const std::array<float, 4>& clip,
                               const LayerSpec& spec) {
  Instance in;
  in.rect = rect;
  in.fill = {0, 0, 0, clamp_or_low(spec.opacity, 0, 1)};
  in.params = {spec.additive ? 1.0f : 0.0f, float(kLayerBegin), clamp_or_low(spec.blur, 0, 64), 0};
  in.clip = clip;
  const float r = spec.corner_radius;
  in.fade = {0, 0, 0, pack_clip_radii(clip, {r, r, r, r})};
  return in;
}

Instance Instance::turned(const std::array<float, 4>& rect, const std::array<float, 4>& clip,
                          float angle, float pivot_x, float pivot_y) {
  Instance in = begin_layer(rect, clip, {});
  in.border = {0, angle, pivot_x, pivot_y};
  return in;
}

Instance Instance::end_layer_record() {
  Instance in;
  in.params[1] = float(kLayerEnd);
  return in;
}

void Instance::round_clip_corners(const std::array<float, 4>& corner_radii) {
  fade[3] = pack_clip_radii(clip, corner_radii);
}

void end_layer(std::vector<Instance>& list, std::vector<SurfaceDraw>& surfaces,
               std::vector<uint32_t>& spring_ids, uint32_t begin, uint32_t surfaces_at_begin) {
  if (begin >= list.size()) base::fatal("quon: layer scope begin outside the paint list");
  const Instance& b = list[begin];
  const size_t records = list.size() - begin - 1;
  const size_t draws =
      surfaces.size() > surfaces_at_begin ? surfaces.size() - surfaces_at_begin : 0;
  const float opacity = b.fill[3];

  bool folds = records + draws <= 1 && b.params[0] == 0 && b.params[2] == 0 && b.params[3] == 0;
  if (folds && records + draws == 1 && b.border[1] != 0) folds = false;
  if (folds && records == 1 && list.back().kind() == kEffectSlot && opacity != 1) folds = false;
  const bool item_unclipped = records == 1 ? list.back().unclipped()
                              : draws == 1 ? surfaces.back().unclipped()
                                           : true;
  const bool takes_clip = b.fade[3] == 0 && item_unclipped;
  if (folds && !takes_clip && !b.unclipped()) folds = false;

  if (!folds) {
    list.push_back(Instance::end_layer_record());
    if (begin < spring_ids.size()) spring_ids.push_back(spring_ids[begin]);
    return;
  }

  if (records == 1) {
    Instance& item = list.back();
    if (takes_clip) {
      item.clip = b.clip;
      item.fade = b.fade;
    }
    scale_colour(item.fill, opacity);
    scale_colour(item.border, opacity);
    if (item.kind() == kGradient) scale_colour(item.uv, opacity);
  } else if (draws == 1) {
    SurfaceDraw& item = surfaces.back();
    if (takes_clip) {
      item.clip = b.clip;
      item.fade = b.fade;
    }
    item.opacity *= opacity;
    if (item.position > 0) --item.position;
  }
  list.erase(list.begin() + begin);
  if (begin < spring_ids.size()) spring_ids.erase(spring_ids.begin() + begin);
}

}  // namespace quon::display
