// Cover masks: where elements changed, moved, looped or declared an intent in a frame.
#include <algorithm>
#include <cmath>

#include "quon/motion_gate/check/raster.h"
#include "quon/motion_gate/check/regions.h"

namespace quon::motion_gate::check::regions {

namespace {

constexpr float kMotionMargin = 12;  // pt beyond the halo around motion and exemption marks

// A cell bound as a whole number within [0, limit]; NaN counts as 0.
uint64_t bound(float v, uint64_t limit) {
  if (!(v > 0)) return 0;
  if (v >= float(limit)) return limit;
  return uint64_t(v);
}

// The largest move of the rectangles between two samples, the scale counting 100 a unit.
float change(const Snap* a, const Snap* b) {
  if (!a || !b) return 0;
  float d = 0;
  for (size_t k = 0; k < 4; ++k) {
    d = std::fmax(d, std::fabs(a->rect[k] - b->rect[k]));
    d = std::fmax(d, std::fabs(a->visible[k] - b->visible[k]));
  }
  return std::fmax(d, 100 * std::fabs(a->scale - b->scale));
}

struct At {
  const Snap* snap = nullptr;
  const paint::Paint* paint = nullptr;
};

At at(const Track& track, uint64_t frame) {
  const auto i = track.sample_at(frame);
  if (!i) return {};
  const paint::Paint* p =
      *i < track.paints.size() && track.paints[*i] ? &*track.paints[*i] : nullptr;
  return {&track.samples[*i].second, p};
}

bool words_near(const std::vector<std::pair<uint64_t, std::string>>& texts, uint64_t g) {
  const auto it = std::lower_bound(texts.begin(), texts.end(), g == 0 ? 0 : g - 1,
                                   [](const auto& e, uint64_t f) { return e.first < f; });
  return it != texts.end() && it->first <= g + 1;
}

}  // namespace

std::vector<const Snap*> shown(const Snap* a, const Snap* b) {
  std::vector<const Snap*> out;
  for (const Snap* s : {a, b})
    if (s && s->opacity > 0.02f) out.push_back(s);
  return out;
}

void mark(Mask& mask, const Rect& r, float m, uint8_t bit) {
  if (!(r[2] > 0 || r[3] > 0)) return;
  const float cell = raster::kCell;
  const uint64_t c0 = bound(std::floor((r[0] - m) / cell), mask.cols);
  const uint64_t r0 = bound(std::floor((r[1] - m) / cell), mask.rows);
  const uint64_t c1 = bound(std::ceil((r[0] + r[2] + m) / cell), mask.cols);
  const uint64_t r1 = bound(std::ceil((r[1] + r[3] + m) / cell), mask.rows);
  for (uint64_t row = r0; row < r1; ++row)
    for (uint64_t col = c0; col < c1; ++col)
      mask.cells[row * mask.cols + col] |= bit;
}

bool paint_changed(const Track& track, uint64_t g) {
  if (g == 0) return false;
  const At a = at(track, g - 1), b = at(track, g);
  if (!a.paint || !b.paint) return false;
  const paint::Paint& p = *a.paint;
  const paint::Paint& q = *b.paint;
  return p.image != q.image || p.fill != q.fill || p.border != q.border ||
         p.text_color != q.text_color || p.shadow != q.shadow || p.gradient != q.gradient ||
         p.gradient_end != q.gradient_end || p.outline != q.outline || p.effect != q.effect ||
         p.radius != q.radius || p.border_width != q.border_width || p.blur != q.blur ||
         p.backdrop_blur != q.backdrop_blur || p.shadow_blur != q.shadow_blur;
}

Mask cover(const Recording& rec, const std::set<size_t>& loops, uint64_t g) {
  Mask mask;
  const auto first = std::find_if(rec.grids.begin(), rec.grids.end(),
                                  [](const auto& grid) { return grid != nullptr; });
  if (first != rec.grids.end()) {
    mask.cols = (*first)->cols;
    mask.rows = (*first)->rows;
  } else {
    mask.cols = uint64_t(std::max(std::ceil(rec.width / raster::kCell), 1.0f));
    mask.rows = uint64_t(std::max(std::ceil(rec.height / raster::kCell), 1.0f));
  }
  mask.cells.assign(mask.cols * mask.rows, 0);
  for (size_t ti = 0; ti < rec.tracks.size(); ++ti) {
    const Track& track = rec.tracks[ti];
    const At s0 = g > 1 ? at(track, g - 2) : At{};
    const At s1 = g > 0 ? at(track, g - 1) : At{};
    const At s2 = at(track, g);
    const At s3 = at(track, g + 1);
    float halo = 0;
    for (const At& s : {s1, s2})
      if (s.paint) halo = std::fmax(halo, 3 * s.paint->blur + s.paint->shadow_blur);
    const float d1 = change(s0.snap, s1.snap), d2 = change(s1.snap, s2.snap),
                d3 = change(s2.snap, s3.snap);
    const bool changed = bool(s1.snap) != bool(s2.snap) ||
                         (s1.snap && s2.snap &&
                          (d2 > 0.01f || std::fabs(s1.snap->opacity - s2.snap->opacity) > 0.001f ||
                           paint_changed(track, g)));
    if (changed)
      for (const At& s : {s1, s2})
        if (s.snap) mark(mask, s.snap->visible, halo, CHANGED);
    const std::vector<const Snap*> seen = shown(s1.snap, s2.snap);
    if (seen.empty()) continue;
    const float around = std::fmax(d1, d3);
    bool moves = (around > 0.25f && d2 > 0.25f && d2 <= 3 * around + 2) ||
                 words_near(track.texts, g) || words_near(track.selectable_texts, g) ||
                 loops.contains(ti);
    for (const Snap* s : seen)
      moves = moves || (s->flags & INTENT);
    uint8_t bits = moves ? MOVING : 0;
    for (const At& s : {s1, s2}) {
      if (!s.paint) continue;
      if (s.paint->intent & 0x40) bits |= FLASH_EXEMPT;
      if (s.paint->intent & 0x30) bits |= SNAP_EXEMPT;
      if (s.paint->intent & 0x10) bits |= TWICE_EXEMPT;
    }
    if (bits)
      for (const At& s : {s1, s2, s3})
        if (s.snap) mark(mask, s.snap->visible, halo + kMotionMargin, bits);
  }
  for (uint64_t f : {g - 1, g}) {
    if (f > g || f >= rec.overlays.size() || !rec.overlays[f]) continue;
    mark(mask, *rec.overlays[f], kMotionMargin, MOVING);
  }
  return mask;
}

}  // namespace quon::motion_gate::check::regions
