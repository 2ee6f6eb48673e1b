// One text system per runtime: fonts and families, cached layouts, glyph cache and atlas.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quon/text/decoration.h"
#include "quon/text/font.h"
#include "quon/text/font_collection.h"
#include "quon/text/glyph_cache.h"
#include "quon/text/glyph_emission.h"
#include "quon/text/glyph_quad.h"
#include "quon/text/icon.h"
#include "quon/text/layout_builder.h"
#include "quon/text/layout_cache.h"
#include "quon/text/span.h"
#include "quon/text/text_layout.h"

namespace quon::text {

// Several nodes' texts laid out as one line; `starts` are the ascending byte offsets at
// which each node's piece begins.
struct TextRun {
  std::string text;
  std::vector<uint32_t> starts;
  std::vector<Span> spans;
};

struct RunPiece {
  uint32_t start = 0;
  float x = 0;  // device pixels
};

struct RunLayout {
  SharedLayout layout;
  std::vector<RunPiece> pieces;  // one per piece, then a closing entry (text length, width)
  float height = 0;              // device pixels
  // The x of the glyph that starts exactly at the byte, or none.
  std::optional<float> x(uint32_t byte) const;
};

struct TextSystemOptions {
  bool system_fallback = true;  // fontconfig for characters no registered face has
};

// What a window's text system is made from.
struct WindowFonts {
  std::vector<FontFile> files;
  std::string text_family;
  std::string code_family;
  TextSystemOptions options;
};

class TextSystem {
 public:
  // Registers the font files (none: the built-in Inter Regular, Medium and SemiBold) beside
  // the built-in monospace and fallback faces, with the two families for text and code.
  TextSystem(std::span<const FontFile> fonts, std::string text_family, std::string code_family,
             TextSystemOptions options = {});
  ~TextSystem();
  TextSystem(const TextSystem&) = delete;
  TextSystem& operator=(const TextSystem&) = delete;

  static std::unique_ptr<TextSystem> for_window(const WindowFonts& fonts);

  // Layouts.
  SharedLayout layout_cached(const LayoutRequest& request);
  SharedLayout layout_uncached(const LayoutRequest& request);
  SharedLayout layout_live(std::string_view text, const Font& font, float scale);
  SharedLayout layout_rich(std::string_view text, std::span<const Span> spans, const Font& font,
                           float scale, float width);
  std::shared_ptr<const RunLayout> run_layout(const TextRun& run, const Font& font, float scale);
  // An element's text part, outside the layout cache (spec_layout.cpp).
  SharedLayout layout_for_spec(const struct SpecText& spec, bool wrap, uint8_t align, float scale,
                               float width);

  // Commit-scoped caches.
  LayoutCache& caches() { return cache_; }
  void release(uint64_t identity) { cache_.release(identity); }
  void end_commit();
  uint32_t generation() const { return cache_.generation(); }

  // Families.
  bool follow_chosen();
  bool families_behind() const;
  const std::string& text_family() const { return text_family_; }
  const std::string& code_family() const { return code_family_; }

  FontCollection& fonts() { return fonts_; }
  const ShapeStats& shape_stats() const { return stats_; }
  uint64_t cache_hits() const { return hits_; }
  uint64_t cache_misses() const { return misses_; }

  // Glyphs (glyph_emission.cpp). Band limits are in layout units; positions in device pixels.
  void begin_frame_pinned(uint32_t pinned_pages) { glyphs_.begin_frame(pinned_pages); }
  void set_glyph_inks(const Color& base, std::span<const Span> spans);
  void glyphs_in_band(const TextLayout& layout, float ox, float oy, bool per_glyph,
                      std::vector<GlyphQuad>& out, float raster_scale, float band_low,
                      float band_high, const GlyphEmitOptions& emit = {});
  // Every glyph of the layout, unbounded band, raster scale 1.
  void glyphs_for_layout(const TextLayout& layout, float ox, float oy, std::vector<GlyphQuad>& out,
                         const GlyphEmitOptions& emit = {});
  // The same as glyphs_in_band, reusing the quads emitted for the same layout and placement.
  // Never used for concealed or secure text.
  void glyphs_in_band_cached(const TextLayout& layout, float ox, float oy, bool per_glyph,
                             std::vector<GlyphQuad>& out, float raster_scale, float band_low,
                             float band_high, const GlyphEmitOptions& emit = {});
  // Whether the glyph-run cache holds quads emitted for the layout with this serial.
  bool caches_glyphs_of(uint64_t serial) const;
  // The quads of a run layout from `start` on, the run's own x left in.
  void glyphs_in(const RunLayout& run, uint32_t start, float ox, float oy,
                 std::vector<GlyphQuad>& out, float scale, const GlyphEmitOptions& emit = {});
  // The icon rasterised at `size` whole pixels, its quad at (x, y); none when it cannot be
  // drawn or placed.
  std::optional<GlyphQuad> icon_quad(const Icon& icon, uint32_t size, float x, float y);

  const std::vector<uint8_t>& ink_levels() const { return ink_levels_; }

  // Images shown inline in text, read by index. A layout's inline box names one by its number
  // (1 + its index); emission hands out quads only for images listed here (or, when an emission
  // passes its own list, in that list). Adding an identity already listed gives its number.
  uint64_t add_inline_image(InlineImage image);
  const InlineImage* inline_image(uint64_t index) const {
    return index < inline_images_.size() ? &inline_images_[index] : nullptr;
  }
  std::span<const InlineImage> inline_images() const { return inline_images_; }

  Atlas& atlas() { return glyphs_.atlas(); }
  GlyphCache& glyph_cache() { return glyphs_; }

 private:
  uint64_t layout_key(uint64_t identity, const LayoutRequest& r) const;
  void adopt_families(const std::string& text, const std::string& code);

  FontCollection fonts_;
  LayoutCache cache_;
  ShapeStats stats_;
  std::string text_family_;
  std::string code_family_;
  uint64_t followed_generation_ = 0;
  uint64_t hits_ = 0;
  uint64_t misses_ = 0;
  struct RunEntry {
    std::shared_ptr<const RunLayout> run;
    uint32_t generation;
  };
  std::unordered_map<uint64_t, RunEntry> runs_;
  GlyphCache glyphs_;
  std::vector<uint8_t> ink_levels_{0};
  std::vector<InlineImage> inline_images_;
  struct EmittedEntry {
    std::vector<GlyphQuad> quads;
    uint64_t recycle_epoch;
    uint64_t frame;
    uint64_t serial;  // the layout's
  };
  std::unordered_map<uint64_t, EmittedEntry> emitted_;
  uint64_t emit_frame_ = 0;
};

}  // namespace quon::text
