// Backdrop blur planning: the radius ladder, record regions, pyramid sizing and level uniforms.
#include "quon/render/backdrop_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quon::render::backdrop_blur {
namespace {

uint32_t round64(uint32_t v) {
  return (v + 63) / 64 * 64;
}

}  // namespace

Levels levels_for(float radius) {
  const float raw = std::isnan(radius) ? 0.0f : radius;
  const float r = std::clamp(raw, kLadder[0], kLadder[6]);
  uint32_t count = 6;
  for (uint32_t n = 1; n <= 6; ++n) {
    if (r <= kLadder[n]) {
      count = n;
      break;
    }
  }
  const float lo = kLadder[count - 1], hi = kLadder[count];
  const float t = std::clamp((r * r - lo * lo) / (hi * hi - lo * lo), 0.0f, 1.0f);
  return {count, t, 3 * std::min(raw, hi) + 2};
}

Plan plan(std::span<const Instance> instances, std::span<const uint32_t> indices, uint32_t width,
          uint32_t height) {
  Plan p;
  const float w = float(width), h = float(height);
  for (size_t k = 0; k < indices.size() && k < kMaxRecords; ++k) {
    const Instance& r = instances[indices[k]];
    const Levels l = levels_for(r.params[0]);
    Record rec;
    rec.index = indices[k];
    rec.levels = l.count;
    rec.t = l.t;
    rec.low = {std::max(r.rect[0] - l.margin, 0.0f), std::max(r.rect[1] - l.margin, 0.0f)};
    rec.high = {std::min(r.rect[0] + r.rect[2] + l.margin, w),
                std::min(r.rect[1] + r.rect[3] + l.margin, h)};
    if (!(rec.low[0] < rec.high[0] && rec.low[1] < rec.high[1])) continue;
    const float step = float(1u << (l.count + 1));
    rec.origin = {std::floor(rec.low[0] / step) * step, std::floor(rec.low[1] / step) * step};
    for (int a = 0; a < 2; ++a) {
      const auto half = static_cast<uint32_t>((rec.high[a] - rec.origin[a]) / 2);
      p.needed[a] = std::max(p.needed[a], round64(half));
    }
    rec.slot = uint32_t(p.records.size());
    p.records.push_back(rec);
  }
  return p;
}

std::array<uint32_t, 2> pyramid_size(std::array<uint32_t, 2> needed,
                                     std::array<uint32_t, 2> current, uint32_t width,
                                     uint32_t height) {
  const uint32_t cap[2] = {round64((width + 1) / 2) + 64, round64((height + 1) / 2) + 64};
  return {std::max(needed[0], std::min(cap[0], current[0])),
          std::max(needed[1], std::min(cap[1], current[1]))};
}

std::vector<std::byte> level_uniform(std::span<const Record> records,
                                     std::array<uint32_t, 2> pyramid, uint32_t width,
                                     uint32_t height) {
  if (records.empty()) return {};
  const float pw = float(pyramid[0]), ph = float(pyramid[1]);
  const float w = float(width), h = float(height);
  std::vector<std::byte> out(size_t(records.back().slot + 1) * kBlockBytes);
  for (const Record& r : records) {
    const std::array<float, 4> place{r.origin[0], r.origin[1], 2 * pw, 2 * ph};
    for (uint32_t j = 0; j < 7; ++j) {
      Level level{{j + 1 == r.levels ? r.t : 1.0f, 0, 0, 0},
                  {(r.low[0] - r.origin[0]) / (2 * pw), (r.low[1] - r.origin[1]) / (2 * ph),
                   (r.high[0] - r.origin[0]) / (2 * pw), (r.high[1] - r.origin[1]) / (2 * ph)},
                  {1, 1, 0, 0},
                  place};
      std::memcpy(out.data() + r.slot * kBlockBytes + j * kSlotBytes, &level, sizeof level);
    }
    Level top{{1, 0, 0, 0},
              {r.low[0] / w, r.low[1] / h, r.high[0] / w, r.high[1] / h},
              {2 * pw / w, 2 * ph / h, r.origin[0] / w, r.origin[1] / h},
              place};
    std::memcpy(out.data() + r.slot * kBlockBytes + 7 * kSlotBytes, &top, sizeof top);
  }
  return out;
}

}  // namespace quon::render::backdrop_blur
