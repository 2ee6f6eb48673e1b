// Rasterised glyphs and icons in the atlas, keyed by face, glyph, size, phase, ink and options.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "quon/text/atlas.h"
#include "quon/text/font_collection.h"

namespace quon::text {

// The three glyph options: stem darkening, sub-pixel x positioning, sub-pixel y positioning.
using GlyphOptions = std::array<uint8_t, 3>;

// Sub-pixel phases are quarters of a pixel.
inline constexpr int kPhases = 4;

// The largest pixel size a glyph is rasterised at.
inline constexpr float kMaxGlyphPx = 16384;

struct GlyphKey {
  uint16_t face = 0;
  uint32_t glyph = 0;
  float size_px = 0;
  uint8_t phase_x = 0;
  uint8_t phase_y = 0;
  uint8_t ink_level = 0;  // only keyed while stem darkening is on
  bool oblique = false;   // synthetic slant for a face without italics
  GlyphOptions options{1, 1, 1};
};

struct RasterKey {
  uint64_t a = 0, b = 0;
  bool operator==(const RasterKey&) const = default;
};

struct RasterKeyHash {
  size_t operator()(const RasterKey& k) const { return k.a * 0x9E3779B97F4A7C15ULL ^ k.b; }
};

// Where a raster sits: its slot, and its box relative to the pen (whole pixels, padding of
// one transparent texel on every side included). An empty raster (a space) has no slot.
struct GlyphRaster {
  AtlasSlot slot;
  int left = 0;
  int top = 0;  // rows above the baseline
  bool empty = true;
};

struct Bitmap {
  uint32_t width = 0, height = 0, pitch = 0;
  const uint8_t* pixels = nullptr;
  int left = 0, top = 0;
};

class GlyphCache {
 public:
  GlyphCache(FontCollection& fonts, uint32_t max_pages = 8);

  Atlas& atlas() { return atlas_; }
  const Atlas& atlas() const { return atlas_; }

  // Starts a frame: pages whose bit is set (bit k = page k, pages 31 and above share bit 31)
  // are not recycled during it.
  void begin_frame(uint32_t pinned_pages);

  // The raster of a glyph, made on a miss; null when the atlas has no room this frame.
  const GlyphRaster* glyph(const GlyphKey& key);
  // The raster under `key`, drawn by `draw` on a miss (icons use it).
  const GlyphRaster* raster(const RasterKey& key, const std::function<bool(Bitmap&)>& draw);

  static RasterKey key_of(const GlyphKey& k);
  // Marks the page used in this frame, so that it is not recycled under a reused quad.
  void touch_page(uint32_t page) { touch(page); }
  uint64_t frame() const { return frame_; }
  size_t size() const { return entries_.size(); }
  uint64_t rasterised() const { return rasterised_; }
  uint64_t recycled_pages() const { return recycled_; }

 private:
  const GlyphRaster* place(const RasterKey& key, const Bitmap& bm);
  bool recycle_a_page();
  void touch(uint32_t page);

  FontCollection& fonts_;
  Atlas atlas_;
  std::unordered_map<RasterKey, GlyphRaster, RasterKeyHash> entries_;
  std::vector<uint64_t> page_used_;  // frame of last use, index = page - 1
  uint64_t frame_ = 1;
  uint32_t pinned_ = 0;
  uint64_t rasterised_ = 0;
  uint64_t recycled_ = 0;
};

}  // namespace quon::text
