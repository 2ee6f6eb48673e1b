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

#include "quon/text/font.h"
#include "quon/text/font_collection.h"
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

  // The setting flag switched by queued handler requests; part of cache-layer keys.
  bool request_flag = false;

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
};

}  // namespace quon::text
