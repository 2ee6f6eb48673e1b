// Band splitting of large shadows and rings.
#include "quon/runtime/paint/bands.h"

#include <algorithm>

namespace quon::runtime::paint::bands {

float corner_reach(float radius) {
  return radius >= 0 ? radius : -radius * kContinuousReach;
}

void push_banded(std::vector<Instance>& list, const Instance& record,
                 const std::array<float, 4>& window, float margin) {
  const float w = record.rect[2], h = record.rect[3], m = margin;
  const auto [l, t, r, b] = window;
  const bool split = r - l >= kMinWindow && b - t >= kMinWindow &&
                     record.uv == std::array<float, 4>{} && r < w + m && b < h + m && t > -m &&
                     l >= 1.0f;
  if (!split) {
    list.push_back(record);
    return;
  }
  // The left band's right edge is -l, negative because l >= 1: that sign marks a band.
  const std::array<std::array<float, 4>, 4> windows{{
      {-m, -m, -(w + m), t},
      {-m, t, -l, b},
      {r, t, -(w + m), b},
      {-m, b, -(w + m), h + m},
  }};
  for (const auto& uv : windows) {
    Instance band = record;
    band.uv = uv;
    list.push_back(band);
  }
}

void push_ring(std::vector<Instance>& list, const Instance& record) {
  const float bw = record.params[0], soft = record.params[2];
  float reach = 0;
  for (float r : record.radii)
    reach = std::max(reach, corner_reach(r));
  const float inset = bw + reach + std::max(soft, 0.5f) + 1;
  const float w = record.rect[2], h = record.rect[3];
  push_banded(list, record, {inset, inset, w - inset, h - inset}, 2 * soft + 1);
}

}  // namespace quon::runtime::paint::bands
