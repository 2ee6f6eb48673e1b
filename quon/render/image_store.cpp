#include "quon/render/image_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quon::render {

namespace {

uint32_t halved(uint32_t v, uint32_t times) {
  return std::max(v >> std::min(times, 31u), 1u);
}

}  // namespace

size_t ImageStore::KeyHash::operator()(const Key& k) const {
  return size_t((k.id ^ (uint64_t(k.mip) << 56)) * 0x517cc1b727220a95ull);
}

uint32_t choose_mip(uint32_t w, uint32_t h, float width, float height, uint32_t page) {
  const float need_w = std::max(width, 1.0f), need_h = std::max(height, 1.0f);
  uint32_t mip = 0;
  while ((w >> (mip + 1)) >= 1 && (h >> (mip + 1)) >= 1 && float(w >> (mip + 1)) >= need_w &&
         float(h >> (mip + 1)) >= need_h) {
    ++mip;
  }
  while (halved(w, mip) > page || halved(h, mip) > page)
    ++mip;
  return mip;
}

std::vector<uint8_t> mip_pixels(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h,
                                uint32_t mip) {
  std::vector<uint8_t> cur = rgba;
  for (uint32_t level = 0; level < mip; ++level) {
    const uint32_t nw = halved(w, 1), nh = halved(h, 1);
    std::vector<uint8_t> next(size_t{nw} * nh * 4);
    for (uint32_t y = 0; y < nh; ++y) {
      for (uint32_t x = 0; x < nw; ++x) {
        double c[3] = {0, 0, 0}, a = 0;
        for (uint32_t dy = 0; dy < 2; ++dy) {
          for (uint32_t dx = 0; dx < 2; ++dx) {
            const uint32_t sx = std::min(2 * x + dx, w - 1), sy = std::min(2 * y + dy, h - 1);
            const uint8_t* p = &cur[(size_t{sy} * w + sx) * 4];
            for (int k = 0; k < 3; ++k)
              c[k] += double(p[k]) * p[3];
            a += p[3];
          }
        }
        uint8_t* o = &next[(size_t{y} * nw + x) * 4];
        for (int k = 0; k < 3; ++k)
          o[k] = a > 0 ? uint8_t(std::lround(c[k] / a)) : 0;
        o[3] = uint8_t(std::lround(a / 4));
      }
    }
    cur = std::move(next);
    w = nw;
    h = nh;
  }
  return cur;
}

ImageStore::ImageStore(std::shared_ptr<media::ImagePages> pages)
    : pages_(pages ? std::move(pages) : std::make_shared<media::ImagePages>()) {}

std::optional<media::AtlasPlace> ImageStore::place(const media::ImageEntry& image, float width,
                                                   float height) {
  if (image.width == 0 || image.height == 0 || !image.pixels ||
      image.pixels->size() < size_t{image.width} * image.height * 4 || !std::isfinite(width) ||
      !std::isfinite(height)) {
    return std::nullopt;
  }
  const uint32_t mip = choose_mip(image.width, image.height, width, height, kPageSize);
  const Key key{image.id, mip};
  auto it = slots_.find(key);
  if (it == slots_.end()) {
    const uint32_t w = halved(image.width, mip), h = halved(image.height, mip);
    const auto at = allocate(w, h);
    if (!at) return std::nullopt;
    write(at->first, at->second,
          mip == 0 ? *image.pixels : mip_pixels(*image.pixels, image.width, image.height, mip));
    ++spaces_[at->first].live;
    it = slots_.emplace(key, Slot{at->first, at->second, false}).first;
  }
  it->second.used = true;
  const Rect& r = it->second.rect;
  return media::AtlasPlace{{r.x, r.y, r.w, r.h}, it->second.page, false};
}

void ImageStore::end_frame() {
  for (auto it = slots_.begin(); it != slots_.end();) {
    if (it->second.used) {
      it->second.used = false;
      ++it;
      continue;
    }
    Space& s = spaces_[it->second.page];
    s.free.push_back(it->second.rect);
    if (--s.live == 0) s = Space{};  // an empty page is packed afresh
    it = slots_.erase(it);
  }
}

std::optional<ImageStore::Rect> ImageStore::allocate_in(Space& s, uint32_t w, uint32_t h) {
  // A freed rectangle that holds the image, the tightest first; what is left of it is
  // given back as two rectangles.
  size_t best = s.free.size();
  for (size_t i = 0; i < s.free.size(); ++i) {
    const Rect& f = s.free[i];
    if (f.w < w || f.h < h) continue;
    if (best == s.free.size() || uint64_t(f.w) * f.h < uint64_t(s.free[best].w) * s.free[best].h)
      best = i;
  }
  if (best < s.free.size()) {
    const Rect f = s.free[best];
    s.free.erase(s.free.begin() + ptrdiff_t(best));
    if (f.w > w) s.free.push_back({f.x + w, f.y, f.w - w, h});
    if (f.h > h) s.free.push_back({f.x, f.y + h, f.w, f.h - h});
    return Rect{f.x, f.y, w, h};
  }
  for (Shelf& sh : s.shelves) {
    if (sh.h >= h && kPageSize - sh.x >= w) {
      const Rect r{sh.x, sh.y, w, h};
      sh.x += w;
      return r;
    }
  }
  if (kPageSize - s.top >= h) {
    s.shelves.push_back({s.top, h, w});
    const Rect r{0, s.top, w, h};
    s.top += h;
    return r;
  }
  return std::nullopt;
}

std::optional<std::pair<uint32_t, ImageStore::Rect>> ImageStore::allocate(uint32_t w, uint32_t h) {
  for (uint32_t p = 0; p < spaces_.size(); ++p)
    if (auto r = allocate_in(spaces_[p], w, h)) return std::pair{p, *r};
  if (spaces_.size() >= kMaxPages) return std::nullopt;
  spaces_.emplace_back();
  const uint32_t p = uint32_t(spaces_.size() - 1);
  if (pages_->pages.size() <= p) pages_->pages.resize(p + 1);
  if (!pages_->pages[p]) {
    media::ImagePage page;
    page.width = page.height = kPageSize;
    page.pixels.assign(size_t{kPageSize} * kPageSize * 4, 0);
    page.mark_all_dirty();
    pages_->pages[p] = std::move(page);
  }
  if (auto r = allocate_in(spaces_[p], w, h)) return std::pair{p, *r};
  return std::nullopt;
}

void ImageStore::write(uint32_t page, const Rect& r, const std::vector<uint8_t>& rgba) {
  media::ImagePage& pg = *pages_->pages[page];
  for (uint32_t row = 0; row < r.h; ++row) {
    std::memcpy(&pg.pixels[(size_t{r.y + row} * pg.width + r.x) * 4], &rgba[size_t{row} * r.w * 4],
                size_t{r.w} * 4);
  }
  if (!pg.dirty) {
    pg.dirty = true;
    pg.dirty_from = r.y;
    pg.dirty_to = r.y + r.h;
  } else {
    pg.dirty_from = std::min(pg.dirty_from, r.y);
    pg.dirty_to = std::max(pg.dirty_to, r.y + r.h);
  }
}

}  // namespace quon::render
