// Font files to FreeType and HarfBuzz faces; family matching and the fallback chain.
#include "quon/text/font_collection.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "base/unicode.h"
#include "quon/text/fixed_26_6.h"

namespace quon::text {

namespace {

std::string face_name(hb_face_t* face, hb_ot_name_id_t id) {
  unsigned len = hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, nullptr, nullptr);
  if (len == 0) return {};
  std::string out(len + 1, '\0');
  unsigned size = len + 1;
  hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &size, out.data());
  out.resize(size);
  return out;
}

void set_size(hb_font_t* font, float size_px) {
  int s = to_26_6(size_px);
  hb_font_set_scale(font, s, s);
}

}  // namespace

std::expected<FontFile, TextError> load_font_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(TextError("cannot open font file " + path));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (bytes.empty()) return std::unexpected(TextError("empty font file " + path));
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

FontFace::~FontFace() {
  if (hb_) hb_font_destroy(hb_);
  if (ft_) FT_Done_Face(ft_);
}

bool FontFace::has_glyph(uint32_t codepoint) const {
  hb_codepoint_t glyph;
  return hb_font_get_nominal_glyph(hb_, codepoint, &glyph);
}

FaceMetrics FontFace::metrics(float size_px) const {
  set_size(hb_, size_px);
  FaceMetrics m;
  hb_font_extents_t ext{};
  hb_font_get_h_extents(hb_, &ext);
  m.ascent = ext.ascender / 64.0f;
  m.descent = -ext.descender / 64.0f;
  m.line_gap = ext.line_gap / 64.0f;
  hb_position_t v = 0;
  if (hb_ot_metrics_get_position(hb_, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, &v))
    m.underline_offset = -v / 64.0f;
  else
    m.underline_offset = size_px * 0.1f;
  if (hb_ot_metrics_get_position(hb_, HB_OT_METRICS_TAG_UNDERLINE_SIZE, &v) && v > 0)
    m.underline_thickness = v / 64.0f;
  else
    m.underline_thickness = size_px / 14.0f;
  if (hb_ot_metrics_get_position(hb_, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, &v) && v > 0)
    m.strike_offset = v / 64.0f;
  else
    m.strike_offset = m.ascent * 0.3f;
  if (hb_ot_metrics_get_position(hb_, HB_OT_METRICS_TAG_STRIKEOUT_SIZE, &v) && v > 0)
    m.strike_thickness = v / 64.0f;
  else
    m.strike_thickness = m.underline_thickness;
  return m;
}

FontCollection::FontCollection(CollectionOptions options) : options_(options) {
  FT_Init_FreeType(&ft_);
}

FontCollection::~FontCollection() {
  faces_.clear();
  if (ft_) FT_Done_FreeType(ft_);
}

std::expected<std::string, TextError> FontCollection::add_file(FontFile file) {
  if (!file || file->empty()) return std::unexpected(TextError("empty font file"));
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(file->data()), file->size(),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  unsigned count = hb_face_count(blob);
  std::string first;
  for (unsigned index = 0; index < count; ++index) {
    FT_Face ft = nullptr;
    if (FT_New_Memory_Face(ft_, file->data(), static_cast<FT_Long>(file->size()), index, &ft)) {
      continue;
    }
    hb_face_t* hface = hb_face_create(blob, index);
    auto face = std::unique_ptr<FontFace>(new FontFace());
    face->file_ = file;
    face->ft_ = ft;
    face->upem_ = hb_face_get_upem(hface);
    face->hb_ = hb_font_create(hface);
    face->family_ = face_name(hface, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
    if (face->family_.empty()) face->family_ = face_name(hface, HB_OT_NAME_ID_FONT_FAMILY);
    if (face->family_.empty() && ft->family_name) face->family_ = ft->family_name;
    hb_face_destroy(hface);
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2))) {
      face->weight_ = os2->usWeightClass;
    } else {
      face->weight_ = (ft->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    }
    face->italic_ = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    if (first.empty()) first = face->family_;
    families_[base::ascii_lower(face->family_)].push_back(static_cast<uint16_t>(faces_.size()));
    faces_.push_back(std::move(face));
    chains_.clear();
  }
  hb_blob_destroy(blob);
  if (first.empty()) return std::unexpected(TextError("not a font file"));
  return first;
}

void FontCollection::alias(std::string name, std::string family) {
  aliases_[base::ascii_lower(name)] = base::ascii_lower(family);
  chains_.clear();
}

std::string FontCollection::resolve(std::string_view family) const {
  std::string key = base::ascii_lower(family.empty() ? std::string_view(text_family_) : family);
  for (int hops = 0; hops < 4; ++hops) {
    auto it = aliases_.find(key);
    if (it == aliases_.end()) break;
    key = it->second;
  }
  return key;
}

std::optional<uint16_t> FontCollection::match(std::string_view family, float weight,
                                              bool italic) const {
  auto it = families_.find(resolve(family));
  if (it == families_.end() || it->second.empty()) return std::nullopt;
  // Slant first, then the nearest weight; ties go to the heavier face above 400, the lighter
  // one otherwise, as CSS font matching does.
  uint16_t best = it->second.front();
  float best_score = INFINITY;
  for (uint16_t i : it->second) {
    const FontFace& f = *faces_[i];
    float d = f.weight() - weight;
    float score = std::fabs(d) + (f.italic() == italic ? 0.0f : 10000.0f);
    if (weight > 400 ? d < 0 : d > 0) score += 0.5f;
    if (score < best_score) {
      best_score = score;
      best = i;
    }
  }
  return best;
}

const std::vector<uint16_t>& FontCollection::chain(const Font& font, float weight, bool italic,
                                                   bool monospace) {
  const std::string_view family = monospace ? std::string_view() : std::string_view(font.family);
  for (const ChainEntry& e : chains_) {
    if (e.monospace == monospace && e.weight == weight && e.italic == italic &&
        e.family == family && e.fallback == font.fallback) {
      return e.faces;
    }
  }
  // Fonts are few; a collection asked for many keeps only the latest.
  if (chains_.size() >= 64) chains_.clear();
  std::vector<uint16_t> out;
  auto push = [&](std::string_view family) {
    if (auto f = match(family, weight, italic)) {
      if (std::find(out.begin(), out.end(), *f) == out.end()) out.push_back(*f);
    }
  };
  push(monospace ? std::string_view(code_family_) : std::string_view(font.family));
  for (const auto& f : font.fallback)
    push(f);
  push(text_family_);
  for (const auto& f : chain_)
    push(f);
  if (out.empty() && !faces_.empty()) out.push_back(0);
  chains_.push_back(
      {std::string(family), font.fallback, weight, italic, monospace, std::move(out)});
  return chains_.back().faces;
}

bool FontCollection::covers(uint16_t face, uint32_t codepoint) {
  if (codepoint > 0xFFFF) return faces_[face]->has_glyph(codepoint);
  if (const unsigned known = coverage_of(face, codepoint)) return known == kCovered;
  if (coverage_.size() <= face) coverage_.resize(faces_.size());
  std::vector<uint8_t>& bits = coverage_[face];
  if (bits.empty()) bits.assign(0x10000 / 4, 0);
  const bool has = faces_[face]->has_glyph(codepoint);
  bits[codepoint >> 2] |= (has ? kCovered : kLookedUp) << (codepoint & 3) * 2;
  return has;
}

uint16_t FontCollection::find_face(uint32_t codepoint, const std::vector<uint16_t>& chain) {
  for (uint16_t f : chain) {
    if (covers(f, codepoint)) return f;
  }
  if (options_.system_fallback) {
    if (auto f = system_face(codepoint)) return *f;
  }
  return chain.empty() ? 0 : chain.front();
}

std::optional<uint16_t> FontCollection::system_face(uint32_t codepoint) {
  if (auto it = system_faces_.find(codepoint); it != system_faces_.end()) return it->second;
  std::optional<uint16_t> found;
  if (FcInit()) {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, codepoint);
    FcPatternAddCharSet(pattern, FC_CHARSET, set);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    FcCharSet* have = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetCharSet(match, FC_CHARSET, 0, &have) == FcResultMatch &&
        FcCharSetHasChar(have, codepoint)) {
      std::string path(reinterpret_cast<const char*>(file));
      if (auto it = system_files_.find(path); it != system_files_.end()) {
        found = it->second;
      } else if (auto bytes = load_font_file(path)) {
        size_t before = faces_.size();
        if (add_file(*bytes) && faces_.size() > before) {
          found = static_cast<uint16_t>(before);
          system_files_[path] = *found;
        }
      }
      if (found && !faces_[*found]->has_glyph(codepoint)) found.reset();
    }
    if (match) FcPatternDestroy(match);
    FcCharSetDestroy(set);
    FcPatternDestroy(pattern);
  }
  system_faces_[codepoint] = found;
  return found;
}

}  // namespace quon::text
