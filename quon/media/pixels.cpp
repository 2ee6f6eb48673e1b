// Pixel sources: their frames, versions and live notification, and the fitting of an image.
#include "quon/media/pixels.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/fatal.h"
#include "quon/element/live.h"

namespace quon::media {

namespace {

std::atomic<uint64_t> next_id{1};

void notify(const Pixels& p) {
  if (p.source) p.source->notify();
}

float factor(PixelsAlign a) {
  return a == PixelsAlign::Start ? 0.0f : a == PixelsAlign::Center ? 0.5f : 1.0f;
}

bool whole(float v) {
  return std::fabs(v - std::round(v)) <= 0.001953125f;
}

// The used part of the image along an axis that shows the fraction `f` of it.
std::pair<float, float> window(float f, PixelsAlign a) {
  if (a == PixelsAlign::Center) return {(1 - f) / 2, (1 + f) / 2};
  const float lo = (1 - f) * factor(a);
  return {lo, lo + f};
}

}  // namespace

Pixels new_pixels() {
  return Pixels{std::make_shared<Frame>(), std::make_shared<element::live::Source>(),
                next_id.fetch_add(1)};
}

void set(const Pixels& p, uint32_t width, uint32_t height, std::vector<uint8_t> rgba) {
  const uint64_t want = uint64_t(width) * height;
  if (want > SIZE_MAX / 4 || rgba.size() != want * 4)
    base::fatal("rgba must hold width * height pixels");
  std::vector<uint8_t> old;
  std::shared_ptr<const image::Decoded> old_chain;
  {
    std::lock_guard guard(p.frame->lock);
    Frame& f = *p.frame;
    f.width = width;
    f.height = height;
    old.swap(f.rgba);
    f.rgba = std::move(rgba);
    old_chain = std::move(f.decoded);
    f.decoded.reset();
    ++f.version;
  }
  notify(p);
}

void set_decoded(const Pixels& p, std::shared_ptr<const image::Decoded> decoded) {
  if (!decoded || decoded->mips.empty()) return;
  std::vector<uint8_t> old;
  {
    std::lock_guard guard(p.frame->lock);
    Frame& f = *p.frame;
    f.width = decoded->mips[0].width;
    f.height = decoded->mips[0].height;
    old.swap(f.rgba);
    f.decoded = std::move(decoded);
    ++f.version;
  }
  notify(p);
}

std::pair<uint32_t, uint32_t> pixels_size(const Pixels& p) {
  if (!p.frame) return {0, 0};
  std::lock_guard guard(p.frame->lock);
  return {p.frame->width, p.frame->height};
}

std::pair<uint64_t, uint64_t> signature(const Pixels& p) {
  if (!p.frame) return {p.id, 0};
  std::lock_guard guard(p.frame->lock);
  return {p.id, p.frame->version};
}

Fitted fit_in(PixelsFit fit, bool natural, PixelsAlign horizontal, PixelsAlign vertical,
              const std::array<float, 4>& box, std::pair<uint32_t, uint32_t> image, float snap) {
  const auto [iw_u, ih_u] = image;
  const float bw = box[2], bh = box[3];
  if (fit == PixelsFit::Fill || iw_u == 0 || ih_u == 0 || !(bw > 0) || !(bh > 0))
    return {box, {0, 0, 1, 1}};
  const float iw = float(iw_u), ih = float(ih_u);
  const float s = whole(bw) && whole(bh) ? std::clamp(snap, 0.0f, 1.0f) : 0.0f;
  const float ax = factor(horizontal), ay = factor(vertical);
  Fitted out;
  if (natural) {
    const float w = std::min(iw, bw), h = std::min(ih, bh);
    const auto [u0, u1] = window(w / iw, horizontal);
    const auto [v0, v1] = window(h / ih, vertical);
    float x = box[0] + (bw - w) * ax, y = box[1] + (bh - h) * ay;
    if (s > 0) {
      const float sx = box[0] + std::round((bw - w) * ax), sy = box[1] + std::round((bh - h) * ay);
      x = s >= 1 ? sx : x + (sx - x) * s;
      y = s >= 1 ? sy : y + (sy - y) * s;
    }
    out.rect = {x, y, w, h};
    out.crop = {u0, v0, u1, v1};
    return out;
  }
  if (fit == PixelsFit::Cover) {
    const float k = std::max(bw / iw, bh / ih);
    const auto [u0, u1] = window(bw / (k * iw), horizontal);
    const auto [v0, v1] = window(bh / (k * ih), vertical);
    out.rect = box;
    out.crop = {u0, v0, u1, v1};
    return out;
  }
  const float k = std::min(bw / iw, bh / ih);
  const float fw = k * iw, fh = k * ih;
  // A box below one pixel keeps its own size rather than growing past itself.
  const float w = std::clamp(fw, std::min(1.0f, bw), bw),
              h = std::clamp(fh, std::min(1.0f, bh), bh);
  std::array<float, 4> r{box[0] + (bw - w) * ax, box[1] + (bh - h) * ay, w, h};
  if (s > 0) {
    const float snw = std::clamp(std::round(fw), std::min(1.0f, bw), bw);
    const float snh = std::clamp(std::round(fh), std::min(1.0f, bh), bh);
    const std::array<float, 4> snapped{box[0] + std::round((bw - snw) * ax),
                                       box[1] + std::round((bh - snh) * ay), snw, snh};
    if (s >= 1) {
      r = snapped;
    } else {
      for (size_t i = 0; i < 4; ++i)
        r[i] += (snapped[i] - r[i]) * s;
    }
  }
  out.rect = r;
  return out;
}

}  // namespace quon::media
