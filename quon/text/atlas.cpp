// Shelf packing of glyph rasters into atlas pages, with dirty row tracking for uploads.
#include "quon/text/atlas.h"

#include <algorithm>
#include <cstring>

namespace quon::text {

Atlas::Atlas(uint32_t max_pages) : max_pages_(std::max<uint32_t>(max_pages, 1)) {
  primary.pixels.assign(size_t{kWidth} * kAtlasRows, 0);
  packers_.resize(1);
}

void Atlas::mark(AtlasPage& p, uint32_t from, uint32_t to) {
  if (!p.dirty) {
    p.dirty = true;
    p.dirty_from = from;
    p.dirty_to = to;
    return;
  }
  p.dirty_from = std::min(p.dirty_from, from);
  p.dirty_to = std::max(p.dirty_to, to);
}

std::optional<AtlasSlot> Atlas::allocate_on(uint32_t n, uint32_t width, uint32_t height) {
  Packer& pk = packers_[n - 1];
  // The lowest shelf that is tall enough without wasting more than half of it.
  for (Shelf& s : pk.shelves) {
    if (s.height >= height && s.height <= height * 2 + 4 && s.x + width <= kWidth) {
      AtlasSlot slot{n, s.x, s.y, width, height};
      s.x += width;
      return slot;
    }
  }
  if (pk.next_y + height > kAtlasRows) return std::nullopt;
  // Shelf heights are rounded up to 4 rows so that similar glyphs share them.
  uint32_t h = std::min((height + 3) & ~3u, kAtlasRows - pk.next_y);
  pk.shelves.push_back({pk.next_y, h, width});
  AtlasSlot slot{n, 0, pk.next_y, width, height};
  pk.next_y += h;
  return slot;
}

std::optional<AtlasSlot> Atlas::allocate(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > kWidth || height > kAtlasRows) return std::nullopt;
  for (uint32_t n = 1; n <= page_count(); ++n) {
    if (auto s = allocate_on(n, width, height)) return s;
  }
  if (page_count() >= max_pages_) return std::nullopt;
  AtlasPage p;
  p.pixels.assign(size_t{kWidth} * kAtlasRows, 0);
  pages.push_back(std::move(p));
  packers_.emplace_back();
  return allocate_on(page_count(), width, height);
}

void Atlas::write(const AtlasSlot& slot, const uint8_t* pixels, uint32_t pitch) {
  AtlasPage& p = page(slot.page);
  for (uint32_t row = 0; row < slot.height; ++row) {
    std::memcpy(&p.pixels[size_t{slot.y + row} * kWidth + slot.x], pixels + size_t{row} * pitch,
                slot.width);
  }
  mark(p, slot.y, slot.y + slot.height);
}

void Atlas::reset_page(uint32_t n) {
  AtlasPage& p = page(n);
  std::fill(p.pixels.begin(), p.pixels.end(), 0);
  packers_[n - 1] = Packer{};
  mark(p, 0, kAtlasRows);
}

void Atlas::invalidate() {
  for (uint32_t n = 1; n <= page_count(); ++n) {
    AtlasPage& p = page(n);
    p.dirty = true;
    p.dirty_from = 0;
    p.dirty_to = kAtlasRows;
  }
}

}  // namespace quon::text
