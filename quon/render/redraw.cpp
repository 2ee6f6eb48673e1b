// The reach of records, and the frames the drawables of a kept surface hold.
#include "quon/render/redraw.h"

#include <algorithm>
#include <cmath>

#include "quon/render/uber.h"

namespace quon::render::redraw {

void Box::add(const Box& other) {
  if (other.empty()) return;
  if (empty()) {
    *this = other;
    return;
  }
  x0 = std::min(x0, other.x0);
  y0 = std::min(y0, other.y0);
  x1 = std::max(x1, other.x1);
  y1 = std::max(y1, other.y1);
}

std::optional<Box> reach(const display::Instance& record) {
  const uint8_t kind = record.kind();
  switch (kind) {
    case display::kLayerBegin:
    case display::kLayerEnd:
    case display::kEffectSlot:
    case display::kBackdropBlur:
    case 255:
      return std::nullopt;
    case display::kGlyph:
      if (record.params[0] != 0) return std::nullopt;  // turned about its centre
      break;
    default:
      break;
  }
  const auto& r = record.rect;
  const float grow = uber::vertex_margin(float(kind), record.params[2]);
  const float lo_x = r[0] - grow, lo_y = r[1] - grow;
  const float hi_x = lo_x + r[2] + 2 * grow, hi_y = lo_y + r[3] + 2 * grow;
  if (!std::isfinite(lo_x) || !std::isfinite(lo_y) || !std::isfinite(hi_x) || !std::isfinite(hi_y))
    return std::nullopt;
  if (hi_x <= lo_x || hi_y <= lo_y) return Box{};
  // Far outside any target: clamped so that the sums stay whole numbers.
  constexpr double kFar = 1 << 24;
  auto edge = [&](double v) { return int64_t(std::clamp(v, -kFar, kFar)); };
  return Box{edge(std::floor(lo_x)) - 1, edge(std::floor(lo_y)) - 1, edge(std::ceil(hi_x)) + 1,
             edge(std::ceil(hi_y)) + 1};
}

bool adds_nothing_within(const display::Instance& record, const Box& region) {
  if (region.empty() || record.kind() != display::kRoundedRect) return false;
  const auto finite = [](const std::array<float, 4>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
  };
  if (!finite(record.rect) || !finite(record.radii) || !finite(record.border) ||
      !finite(record.params) || !finite(record.clip))
    return false;
  // A clip without fades multiplies by an alpha in [0, 1], which keeps a transparent colour.
  if (record.fade != std::array<uint32_t, 4>{}) return false;
  for (float f : record.fill)
    if (f != 0.0f) return false;
  const float bw = record.params[0];
  if (!(bw > 0.0f)) return true;  // nothing but the fill, which is transparent
  double largest = 0;
  for (float r : record.radii) {
    if (r < 0.0f) return false;  // continuous corners
    largest = std::max(largest, double(r));
  }
  // The fragment stage's distance uses the radius of the point's quadrant, at most the largest:
  // a point inside the box rounded by the largest radius is at least as deep inside. That box is
  // convex, so the region's corners decide, pushed out by a pixel for the rounding of the
  // interpolated point. Both coverages are 1 where the distance plus the border width is at
  // most minus the softening width.
  const double soft = std::max(double(record.params[2]), 0.5);
  const double half_w = double(record.rect[2]) * 0.5, half_h = double(record.rect[3]) * 0.5;
  const double cx = double(record.rect[0]) + half_w, cy = double(record.rect[1]) + half_h;
  const double rr = std::min(largest, std::min(half_w, half_h));
  const double depth = double(bw) + soft + 1.0;
  for (const double x : {double(region.x0), double(region.x1)}) {
    for (const double y : {double(region.y0), double(region.y1)}) {
      const double qx = std::fabs(x - cx) - half_w + rr, qy = std::fabs(y - cy) - half_h + rr;
      const double d =
          std::min(std::max(qx, qy), 0.0) + std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) - rr;
      if (!(d <= -depth)) return false;
    }
  }
  return true;
}

namespace {

// Adds the reach of `record` to `damage`; a record without a bounded reach makes it whole.
void add_reach(Damage& damage, const display::Instance& record) {
  if (!damage) return;
  if (const auto box = reach(record)) {
    damage->add(*box);
  } else {
    damage.reset();
  }
}

}  // namespace

void add_drawn_reach(Damage& damage, std::span<const layers::Layer> layers, uint32_t index,
                     const display::Instance& record) {
  for (const layers::Layer& l : layers) {
    if (!damage) return;
    if (index <= l.first || index >= l.last) continue;
    if (l.turned) {
      damage.reset();
      return;
    }
    if (!l.target) continue;
    // The composite quad: the target's origin and size, grown as the vertex stage grows a
    // layer record, and a pixel more.
    const auto& b = l.bounds;
    const float grow = uber::vertex_margin(float(display::kLayerBegin), 0) + 1;
    if (!std::isfinite(b[0]) || !std::isfinite(b[1]) || !std::isfinite(b[2]) ||
        !std::isfinite(b[3])) {
      damage.reset();
      return;
    }
    damage->add(Box{int64_t(std::floor(b[0] - grow)), int64_t(std::floor(b[1] - grow)),
                    int64_t(std::ceil(b[0] + b[2] + grow)),
                    int64_t(std::ceil(b[1] + b[3] + grow))});
  }
  add_reach(damage, record);
}

void History::prepared(Damage damage) {
  ++frame_;
  damage_.push_back(damage);
  if (damage_.size() > kFrames) damage_.erase(damage_.begin());
}

std::optional<std::array<uint32_t, 4>> History::draw_into(const gpu::Texture& target,
                                                          gpu::TextureFormat format,
                                                          const std::array<float, 4>& clear,
                                                          uint32_t width, uint32_t height) {
  // Another clear colour or format is a change of every pixel of this frame.
  if (!damage_.empty() && (format_ != format || clear_ != clear)) damage_.back().reset();
  format_ = format;
  clear_ = clear;
  // Drawables of another size belong to a surface configured before.
  std::erase_if(held_, [&](const Held& h) {
    return h.texture.width() != target.width() || h.texture.height() != target.height();
  });
  auto held =
      std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.texture == target; });
  Damage region;
  if (held == held_.end() || held->frame >= frame_ || frame_ - held->frame > damage_.size()) {
    region.reset();
  } else {
    region = Box{};
    for (size_t i = damage_.size() - size_t(frame_ - held->frame); i < damage_.size() && region;
         ++i) {
      if (!damage_[i]) {
        region.reset();
      } else {
        region->add(*damage_[i]);
      }
    }
  }
  if (held == held_.end()) {
    // The drawables of one surface: a few at most, the oldest dropped.
    if (held_.size() >= 4)
      held_.erase(std::min_element(held_.begin(), held_.end(),
                                   [](const Held& a, const Held& b) { return a.frame < b.frame; }));
    held_.push_back({target, frame_});
  } else {
    held->frame = frame_;
  }
  if (!region) return std::nullopt;
  const int64_t x0 = std::clamp<int64_t>(region->x0, 0, width);
  const int64_t y0 = std::clamp<int64_t>(region->y0, 0, height);
  const int64_t x1 = std::clamp<int64_t>(region->x1, 0, width);
  const int64_t y1 = std::clamp<int64_t>(region->y1, 0, height);
  if (x1 <= x0 || y1 <= y0) return std::array<uint32_t, 4>{0, 0, 0, 0};
  return std::array<uint32_t, 4>{uint32_t(x0), uint32_t(y0), uint32_t(x1 - x0), uint32_t(y1 - y0)};
}

void History::forget() {
  held_.clear();
}

}  // namespace quon::render::redraw
