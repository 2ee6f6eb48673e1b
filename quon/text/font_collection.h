// The faces a text system can shape with: loaded font files, families, and fallback order.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quon/text/font.h"

struct hb_font_t;
struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace quon::text {

// The bytes of one font file, shared by every face made from it.
using FontFile = std::shared_ptr<const std::vector<uint8_t>>;

class TextError {
 public:
  explicit TextError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

std::expected<FontFile, TextError> load_font_file(const std::string& path);

// Vertical metrics of a face at a pixel size (descent positive, below the baseline).
struct FaceMetrics {
  float ascent = 0;
  float descent = 0;
  float line_gap = 0;
  float underline_offset = 0;  // below the baseline, positive down
  float underline_thickness = 0;
  float strike_offset = 0;  // above the baseline, positive up
  float strike_thickness = 0;
};

class FontFace {
 public:
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const std::string& family() const { return family_; }
  float weight() const { return weight_; }
  bool italic() const { return italic_; }
  bool has_glyph(uint32_t codepoint) const;
  FaceMetrics metrics(float size_px) const;
  unsigned units_per_em() const { return upem_; }
  hb_font_t* hb() const { return hb_; }
  FT_FaceRec_* ft() const { return ft_; }

 private:
  friend class FontCollection;
  FontFace() = default;
  FontFile file_;
  std::string family_;
  float weight_ = 400;
  bool italic_ = false;
  unsigned upem_ = 1000;
  hb_font_t* hb_ = nullptr;
  FT_FaceRec_* ft_ = nullptr;
};

struct CollectionOptions {
  // Ask fontconfig for a face when no registered face has a character. Off in tests, so that
  // results never depend on what the machine has installed.
  bool system_fallback = true;
};

// Faces are only ever added, so a face index held by a layout stays valid.
class FontCollection {
 public:
  explicit FontCollection(CollectionOptions options = {});
  ~FontCollection();
  FontCollection(const FontCollection&) = delete;
  FontCollection& operator=(const FontCollection&) = delete;

  // Adds every face of the file; returns the family name of the first, or an error.
  std::expected<std::string, TextError> add_file(FontFile file);
  // Registers a family alias ("ui-monospace" -> "DejaVu Sans Mono").
  void alias(std::string name, std::string family);
  void set_text_family(std::string family) {
    text_family_ = std::move(family);
    chains_.clear();
  }
  const std::string& text_family() const { return text_family_; }
  // The family of monospace spans.
  void set_code_family(std::string family) {
    code_family_ = std::move(family);
    chains_.clear();
  }
  // The last resorts, tried after the font's own families and the text family.
  void set_fallback_chain(std::vector<std::string> families) {
    chain_ = std::move(families);
    chains_.clear();
  }

  size_t face_count() const { return faces_.size(); }
  const FontFace& face(uint16_t index) const { return *faces_[index]; }
  FT_LibraryRec_* ft_library() const { return ft_; }

  // The face of `family` (resolved through aliases, "" = text family) closest to the weight
  // and slant; none when the family is unknown.
  std::optional<uint16_t> match(std::string_view family, float weight, bool italic) const;

  // The ordered faces to try for a font: its family, its fallback families, the text family,
  // the fallback chain. Never empty once any face is registered. Valid until the next call
  // or change of the collection.
  const std::vector<uint16_t>& chain(const Font& font, float weight, bool italic, bool monospace);

  // The first face of the chain that has the character, else a system face found through
  // fontconfig when allowed, else the chain's first face.
  uint16_t face_for(uint32_t codepoint, const std::vector<uint16_t>& chain) {
    // Most characters are in the chain's first face, known from an earlier lookup.
    if (!chain.empty() && coverage_of(chain.front(), codepoint) == kCovered) return chain.front();
    return find_face(codepoint, chain);
  }

 private:
  std::string resolve(std::string_view family) const;
  std::optional<uint16_t> system_face(uint32_t codepoint);
  uint16_t find_face(uint32_t codepoint, const std::vector<uint16_t>& chain);
  bool covers(uint16_t face, uint32_t codepoint);
  // A BMP character's two coverage bits of a face: kLookedUp, and kHasGlyph with it.
  static constexpr unsigned kLookedUp = 1, kCovered = 3;
  unsigned coverage_of(uint16_t face, uint32_t codepoint) const {
    if (codepoint > 0xFFFF || face >= coverage_.size() || coverage_[face].empty()) return 0;
    return coverage_[face][codepoint >> 2] >> (codepoint & 3) * 2 & 3;
  }

  CollectionOptions options_;
  FT_LibraryRec_* ft_ = nullptr;
  std::vector<std::unique_ptr<FontFace>> faces_;
  // Per face, two bits per BMP character once asked: looked up, and has a glyph.
  std::vector<std::vector<uint8_t>> coverage_;
  std::unordered_map<std::string, std::vector<uint16_t>> families_;  // lower-case name
  std::unordered_map<std::string, std::string> aliases_;
  std::unordered_map<uint32_t, std::optional<uint16_t>> system_faces_;
  std::unordered_map<std::string, uint16_t> system_files_;
  std::string text_family_;
  std::string code_family_ = "ui-monospace";
  std::vector<std::string> chain_;
  // Chains made since the faces, families or aliases last changed.
  struct ChainEntry {
    std::string family;  // empty for monospace
    std::vector<std::string> fallback;
    float weight;
    bool italic;
    bool monospace;
    std::vector<uint16_t> faces;
  };
  std::vector<ChainEntry> chains_;
};

}  // namespace quon::text
