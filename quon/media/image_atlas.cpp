// The image atlas: mip choice, shelf packing, recycling and end-of-frame eviction.
#include "quon/media/image_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quon/media/pixels.h"

namespace quon::media {

namespace {

bool small(uint32_t w, uint32_t h) {
  return w <= ImageAtlas::kPageSize && h <= ImageAtlas::kPageSize;
}

void reset_packer(ImagePage& p) {
  p.cursor_x = p.shelf_y = p.shelf_height = 0;
}

ImagePage new_page(uint32_t w, uint32_t h) {
  ImagePage p;
  p.width = w;
  p.height = h;
  p.pixels.assign(size_t{w} * h * 4, 0);
  return p;
}

}  // namespace

size_t ImageAtlas::KeyHash::operator()(const Key& k) const {
  return size_t((k.id ^ (uint64_t(k.level) << 48) ^ (uint64_t(k.inline_image) << 63)) *
                0x9E3779B97F4A7C15ull);
}

ImageAtlas::ImageAtlas(std::shared_ptr<ImagePages> pages)
    : pages_(pages ? std::move(pages) : std::make_shared<ImagePages>()) {}

std::optional<Placement> ImageAtlas::place(const element::Pixels& pixels, float width,
                                           float height) {
  if (!pixels.frame) return std::nullopt;
  const Frame& f = *pixels.frame;
  std::lock_guard guard(f.lock);
  if (f.width == 0 || f.height == 0 || f.width > image::kMaxSide || f.height > image::kMaxSide)
    return std::nullopt;
  if (!f.decoded) {
    if (f.rgba.size() != size_t{f.width} * f.height * 4) return std::nullopt;
    return place_level({pixels.id, 0, false}, f.version, f.rgba.data(), f.width, f.height, false);
  }
  // The deepest level still at least the drawn size, counting down from level 1.
  // fmax and fmin ignore a NaN size: it asks for the smallest level.
  const float want_w = std::fmin(std::fmax(width, 1.0f), float(f.width));
  const float want_h = std::fmin(std::fmax(height, 1.0f), float(f.height));
  const std::vector<image::Mip>& mips = f.decoded->mips;
  uint32_t level = 0;
  for (uint32_t l = 1; l < mips.size(); ++l) {
    if (float(mips[l].width) < want_w || float(mips[l].height) < want_h) break;
    level = l;
  }
  const image::Mip& m = mips[level];
  return place_level({pixels.id, level, false}, f.version, m.rgba.data(), m.width, m.height, true);
}

std::optional<Placement> ImageAtlas::place_inline(const ImageEntry& image, float, float) {
  if (image.width == 0 || image.height == 0 || image.width > image::kMaxSide ||
      image.height > image::kMaxSide || !image.pixels ||
      image.pixels->size() != size_t{image.width} * image.height * 4) {
    return std::nullopt;
  }
  // An inline image never changes under its identity: version 1 copies it once.
  return place_level({image.id, 0, true}, 1, image.pixels->data(), image.width, image.height,
                     false);
}

std::optional<Placement> ImageAtlas::place_level(const Key& key, uint64_t version,
                                                 const uint8_t* rgba, uint32_t w, uint32_t h,
                                                 bool from_decoded) {
  auto it = slots_.find(key);
  if (it != slots_.end() && (it->second.width != w || it->second.height != h)) {
    slots_.erase(it);  // its texels stay behind as dead space
    it = slots_.end();
  }
  if (it == slots_.end()) it = slots_.emplace(key, room(w, h)).first;
  Slot& slot = it->second;
  ImagePage& page = pages_->pages[slot.page];
  page.used_this_frame = true;
  if (slot.version != version) {
    slot.version = version;
    for (uint32_t row = 0; row < h; ++row) {
      std::memcpy(&page.pixels[(size_t{slot.y + row} * page.width + slot.x) * 4],
                  rgba + size_t{row} * w * 4, size_t{w} * 4);
    }
    if (page.dirty) {
      page.dirty_top = std::min(page.dirty_top, slot.y);
      page.dirty_bottom = std::max(page.dirty_bottom, slot.y + h);
    } else {
      page.dirty_top = slot.y;
      page.dirty_bottom = slot.y + h;
    }
    page.dirty = true;
  }
  return Placement{{slot.x, slot.y, w, h}, slot.page, from_decoded};
}

ImageAtlas::Slot ImageAtlas::room(uint32_t w, uint32_t h) {
  const bool is_small = small(w, h);
  const uint32_t pw = is_small ? kPageSize : w, ph = is_small ? kPageSize : h;
  std::vector<ImagePage>& pages = pages_->pages;
  for (size_t i = 0; i < pages.size(); ++i) {
    ImagePage& p = pages[i];
    if (p.pixels.empty()) {
      p = new_page(pw, ph);
    }
    if (w > p.width || h > p.height) continue;
    if (p.cursor_x + w > p.width) {
      p.shelf_y += p.shelf_height;
      p.cursor_x = 0;
      p.shelf_height = 0;
    }
    if (p.shelf_y + h <= p.height) {
      const Slot s{i, 0, p.cursor_x, p.shelf_y, w, h};
      p.cursor_x += w;
      p.shelf_height = std::max(p.shelf_height, h);
      return s;
    }
  }
  if (is_small) {
    for (size_t i = 0; i < pages.size(); ++i) {
      ImagePage& p = pages[i];
      if (p.used_this_frame || p.used_last_frame || !small(p.width, p.height)) continue;
      if (p.shelf_y == 0 && p.shelf_height == 0) continue;
      std::erase_if(slots_, [i](const auto& kv) { return kv.second.page == i; });
      p.cursor_x = w;
      p.shelf_y = 0;
      p.shelf_height = h;
      return Slot{i, 0, 0, 0, w, h};
    }
  }
  ImagePage p = new_page(pw, ph);
  p.cursor_x = w;
  p.shelf_height = h;
  pages.push_back(std::move(p));
  return Slot{pages.size() - 1, 0, 0, 0, w, h};
}

void ImageAtlas::end_frame() {
  std::vector<ImagePage>& pages = pages_->pages;
  const bool keep_first = !pages.empty() && small(pages[0].width, pages[0].height);
  std::erase_if(slots_, [&](const auto& kv) {
    const size_t page = kv.second.page;
    return !pages[page].used_this_frame && !(keep_first && page == 0);
  });
  std::vector<bool> held(pages.size(), false);
  size_t n = 0;
  for (const auto& [key, slot] : slots_) {
    held[slot.page] = true;
    n = std::max(n, slot.page + 1);
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    ImagePage& p = pages[i];
    p.used_last_frame = p.used_this_frame;
    p.used_this_frame = false;
    if (held[i]) continue;
    reset_packer(p);
    p.dirty = false;
    if (!small(p.width, p.height)) std::vector<uint8_t>().swap(p.pixels);
  }
  pages.resize(std::min(pages.size(), n));
}

}  // namespace quon::media
