// FreeType rasterisation of glyph outlines into the atlas, with page recycling.
#include "quon/text/glyph_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <bit>
#include <cmath>

#include "quon/text/fixed_26_6.h"

namespace quon::text {

GlyphCache::GlyphCache(FontCollection& fonts, uint32_t max_pages)
    : fonts_(fonts), atlas_(max_pages), page_used_(1, 0) {}

void GlyphCache::begin_frame(uint32_t pinned_pages) {
  ++frame_;
  pinned_ = pinned_pages;
}

RasterKey GlyphCache::key_of(const GlyphKey& k) {
  RasterKey r;
  r.a = uint64_t{k.face} | uint64_t{k.glyph} << 16 | uint64_t{k.phase_x} << 48 |
        uint64_t{k.phase_y} << 56;
  r.b = uint64_t{std::bit_cast<uint32_t>(k.size_px)} | uint64_t{k.ink_level} << 32 |
        uint64_t{k.oblique} << 38 | uint64_t{k.options[0]} << 40 | uint64_t{k.options[1]} << 48 |
        uint64_t{k.options[2]} << 56;
  return r;
}

void GlyphCache::touch(uint32_t page) {
  if (page == 0) return;
  if (page_used_.size() < page) page_used_.resize(page, 0);
  page_used_[page - 1] = frame_;
}

bool GlyphCache::recycle_a_page() {
  // The least recently used page that is neither pinned nor used in this frame.
  uint32_t victim = 0;
  uint64_t oldest = UINT64_MAX;
  for (uint32_t n = 1; n <= atlas_.page_count(); ++n) {
    uint32_t bit = std::min<uint32_t>(n, 31);
    if (pinned_ & (1u << bit)) continue;
    uint64_t used = n <= page_used_.size() ? page_used_[n - 1] : 0;
    if (used >= frame_) continue;
    if (used < oldest) {
      oldest = used;
      victim = n;
    }
  }
  if (victim == 0) return false;
  std::erase_if(entries_, [victim](const auto& kv) { return kv.second.slot.page == victim; });
  atlas_.reset_page(victim);
  ++recycled_;
  return true;
}

const GlyphRaster* GlyphCache::place(const RasterKey& key, const Bitmap& bm) {
  GlyphRaster r;
  if (bm.width == 0 || bm.height == 0) {
    return &(entries_[key] = r);
  }
  uint32_t w = bm.width + 2, h = bm.height + 2;
  if (w > Atlas::kWidth || h > kAtlasRows) return nullptr;
  auto slot = atlas_.allocate(w, h);
  if (!slot && recycle_a_page()) slot = atlas_.allocate(w, h);
  if (!slot) return nullptr;
  std::vector<uint8_t> padded(size_t{w} * h, 0);
  for (uint32_t row = 0; row < bm.height; ++row) {
    std::copy_n(bm.pixels + size_t{row} * bm.pitch, bm.width, &padded[size_t{row + 1} * w + 1]);
  }
  atlas_.write(*slot, padded.data(), w);
  r.slot = *slot;
  r.left = bm.left - 1;
  r.top = bm.top + 1;
  r.empty = false;
  touch(slot->page);
  ++rasterised_;
  return &(entries_[key] = r);
}

const GlyphRaster* GlyphCache::raster(const RasterKey& key,
                                      const std::function<bool(Bitmap&)>& draw) {
  if (auto it = entries_.find(key); it != entries_.end()) {
    touch(it->second.slot.page);
    return &it->second;
  }
  Bitmap bm;
  if (!draw(bm)) return nullptr;
  return place(key, bm);
}

const GlyphRaster* GlyphCache::glyph(const GlyphKey& k) {
  RasterKey key = key_of(k);
  if (auto it = entries_.find(key); it != entries_.end()) {
    touch(it->second.slot.page);
    return &it->second;
  }
  // Past this size no glyph fits a page, and FreeType's 16.16 scales start to overflow.
  if (!(k.size_px > 0 && k.size_px <= kMaxGlyphPx)) return nullptr;
  // A layout made by another text system may name a face this one does not have.
  if (k.face >= fonts_.face_count()) return nullptr;
  FT_Face face = fonts_.face(k.face).ft();
  if (FT_Set_Char_Size(face, 0, to_26_6(k.size_px), 72, 72)) {
    return nullptr;
  }
  if (FT_Load_Glyph(face, k.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return nullptr;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  if (k.oblique) {
    // A slant of about 12 degrees about the baseline.
    FT_Matrix shear{0x10000, 0x3700, 0, 0x10000};
    FT_Outline_Transform(&slot->outline, &shear);
  }
  FT_Outline_Translate(&slot->outline, k.phase_x * (64 / kPhases), -(k.phase_y * (64 / kPhases)));
  FT_Pos s = 0;
  if (k.options[0]) {
    // Stem darkening: a slight widening that grows with the size and the ink's lightness.
    float amount = std::min(k.size_px * (0.0058f + 0.0025f * k.ink_level), 0.3f);
    s = static_cast<FT_Pos>(std::lround(amount * 64.0f));
  }
  // A raster that no page can hold is refused before it is drawn: drawing it would cost its
  // full size in memory, and placing it would recycle a page for nothing.
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  int64_t w = ((int64_t{box.xMax} + s + 63) >> 6) - (int64_t{box.xMin} >> 6) + 2;
  int64_t h = ((int64_t{box.yMax} + s + 63) >> 6) - (int64_t{box.yMin} >> 6) + 2;
  if (w > Atlas::kWidth || h > kAtlasRows) return nullptr;
  if (s > 0) FT_Outline_EmboldenXY(&slot->outline, s, s);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) return nullptr;
  const FT_Bitmap& b = slot->bitmap;
  Bitmap bm{b.width,           b.rows,          static_cast<uint32_t>(std::abs(b.pitch)), b.buffer,
            slot->bitmap_left, slot->bitmap_top};
  return place(key, bm);
}

}  // namespace quon::text
