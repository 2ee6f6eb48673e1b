// Pixel sources: their size, their atlas entry and the fitting of an image into its box.
#include "quon/media/pixels.h"

#include <algorithm>
#include <cmath>

namespace quon::media {

void Frame::replace(uint32_t w, uint32_t h, std::vector<uint8_t> pixels) {
  auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(pixels));
  std::lock_guard guard(lock);
  width = w;
  height = h;
  rgba = std::move(shared);
  ++generation;
}

}  // namespace quon::media

namespace quon::media {

std::pair<uint32_t, uint32_t> pixels_size(const Pixels& p) {
  if (!p.frame) return {0, 0};
  std::lock_guard guard(p.frame->lock);
  return {p.frame->width, p.frame->height};
}

std::optional<ImageEntry> pixels_entry(const Pixels& p) {
  if (!p.frame) return std::nullopt;
  const quon::media::Frame& f = *p.frame;
  std::lock_guard guard(f.lock);
  if (f.width == 0 || f.height == 0 || !f.rgba || f.rgba->size() < size_t{f.width} * f.height * 4) {
    return std::nullopt;
  }
  // The frame's address tells sources apart while it lives; the generation tells its frames
  // apart, so a new frame is placed anew and the old one is freed once nothing draws it.
  const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(&f));
  const uint64_t id = (address ^ (f.generation * 0x9E3779B97F4A7C15ull)) | 1;
  return ImageEntry{id, f.width, f.height, f.rgba};
}

namespace {

float aligned(float free, uint8_t a) {
  if (a == 1) return 0;
  if (a == 2) return free;
  return free * 0.5f;
}

}  // namespace

Fitted fit_in(uint8_t mode, uint32_t alignment, const std::array<float, 4>& box,
              std::pair<uint32_t, uint32_t> image, float snap) {
  const auto [iw, ih] = image;
  const float bw = box[2], bh = box[3];
  if (mode == 2 || iw == 0 || ih == 0 || !(bw > 0) || !(bh > 0)) return {box, {0, 0, 1, 1}};
  const uint8_t ah = uint8_t(alignment & 0xFF), av = uint8_t(alignment >> 8 & 0xFF);
  const float sx = bw / float(iw), sy = bh / float(ih);
  Fitted out;
  if (mode == 1) {
    // Cover: the box is filled and the image's overflow is cropped by the alignment.
    const float s = std::max(sx, sy);
    const float uw = bw / (float(iw) * s), vh = bh / (float(ih) * s);
    const float u0 = aligned(1 - uw, ah), v0 = aligned(1 - vh, av);
    out.rect = box;
    out.crop = {u0, v0, u0 + uw, v0 + vh};
    return out;
  }
  // Contain: the whole image, as large as fits.
  const float s = std::min(sx, sy);
  const float w = float(iw) * s, h = float(ih) * s;
  std::array<float, 4> r{box[0] + aligned(bw - w, ah), box[1] + aligned(bh - h, av), w, h};
  const float t = std::clamp(snap, 0.0f, 1.0f);
  if (t > 0) {
    const float x0 = std::round(r[0]), y0 = std::round(r[1]);
    const float x1 = std::round(r[0] + r[2]), y1 = std::round(r[1] + r[3]);
    r = {r[0] + (x0 - r[0]) * t, r[1] + (y0 - r[1]) * t, r[2] + ((x1 - x0) - r[2]) * t,
         r[3] + ((y1 - y0) - r[3]) * t};
  }
  out.rect = r;
  return out;
}

}  // namespace quon::media
