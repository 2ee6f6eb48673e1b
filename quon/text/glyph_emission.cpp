// Glyph emission: layout glyphs to atlas quads at a pixel origin, phase and raster scale.
#include "quon/text/glyph_emission.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/fx_hash.h"
#include "quon/text/ink_levels.h"
#include "quon/text/text_system.h"

namespace quon::text {

namespace {

// Whole pixel and quarter-pixel phase of a position; without sub-pixel positioning the
// position rounds to the nearest pixel.
std::pair<float, uint8_t> split(float p, bool subpixel) {
  if (!subpixel) return {std::round(p), 0};
  float whole = std::floor(p);
  int phase = static_cast<int>(std::lround((p - whole) * kPhases));
  if (phase >= kPhases) {
    whole += 1;
    phase = 0;
  }
  return {whole, static_cast<uint8_t>(phase)};
}

}  // namespace

void TextSystem::set_glyph_inks(const Color& base, std::span<const Span> spans) {
  glyph_ink_levels(ink_levels_, base, spans);
}

uint64_t TextSystem::add_inline_image(InlineImage image) {
  for (size_t i = 0; i < inline_images_.size(); ++i) {
    if (inline_images_[i].id == image.id) return i + 1;
  }
  inline_images_.push_back(std::move(image));
  return inline_images_.size();
}

GlyphOptions glyph_switch_options(bool on) {
  return on ? GlyphOptions{0, 1, 1} : GlyphOptions{1, 1, 1};
}

void TextSystem::glyphs_in_band(const TextLayout& layout, float ox, float oy, bool per_glyph,
                                std::vector<GlyphQuad>& out, float raster_scale, float band_low,
                                float band_high, const GlyphEmitOptions& emit) {
  const GlyphOptions& options = emit.options;
  // Every quad carries its cluster and ink whether asked or not: the span colours need the
  // ink, and keeping both costs nothing.
  (void)per_glyph;
  float R = raster_scale > 0 ? raster_scale : 1.0f;
  const std::span<const InlineImage> images =
      emit.inline_images.empty() ? inline_images() : emit.inline_images;
  for (const LayoutLine& line : layout.lines) {
    if (line.bottom < band_low || line.top > band_high) continue;
    for (uint32_t ri = line.item_begin; ri < line.item_end; ++ri) {
      const LayoutRun& run = layout.runs[ri];
      if (run.inline_box) {
        // Only images that the list holds are handed out, so the index is always valid.
        if (run.image == 0 || run.image > images.size()) continue;
        GlyphQuad q;
        q.x = ox + run.x * R;
        q.y = oy + line.top * R;
        q.width = run.advance * R;
        q.height = (line.bottom - line.top) * R;
        q.cluster = run.start;
        q.image = run.image;
        out.push_back(q);
        continue;
      }
      float size = run.size_px * R;
      for (uint32_t gi = run.glyph_begin; gi < run.glyph_end; ++gi) {
        const LayoutGlyph& g = layout.glyphs[gi];
        float px = ox + g.x * R + emit.offset[0];
        float py = oy + (line.baseline + g.y) * R + emit.offset[1];
        auto [ix, phx] = split(px, options[1] != 0);
        auto [iy, phy] = split(py, options[2] != 0);
        GlyphKey key;
        key.face = run.face;
        key.glyph = g.id;
        key.size_px = size;
        key.phase_x = phx;
        key.phase_y = phy;
        key.options = options;
        key.oblique = run.oblique;
        if (options[0])
          key.ink_level = g.ink < ink_levels_.size() ? ink_levels_[g.ink] : ink_levels_[0];
        const GlyphRaster* r = glyphs_.glyph(key);
        if (!r || r->empty) continue;
        GlyphQuad q;
        q.x = ix + static_cast<float>(r->left);
        q.y = iy - static_cast<float>(r->top);
        q.width = static_cast<float>(r->slot.width);
        q.height = static_cast<float>(r->slot.height);
        q.u = static_cast<float>(r->slot.x);
        q.v = static_cast<float>(r->slot.page * kAtlasRows + r->slot.y);
        q.cluster = g.cluster;
        q.ink = g.ink;
        out.push_back(q);
      }
    }
  }
}

void TextSystem::glyphs_for_layout(const TextLayout& layout, float ox, float oy,
                                   std::vector<GlyphQuad>& out, const GlyphEmitOptions& emit) {
  glyphs_in_band(layout, ox, oy, false, out, 1.0f, -INFINITY, INFINITY, emit);
}

void TextSystem::glyphs_in_band_cached(const TextLayout& layout, float ox, float oy, bool per_glyph,
                                       std::vector<GlyphQuad>& out, float raster_scale,
                                       float band_low, float band_high,
                                       const GlyphEmitOptions& emit) {
  const GlyphOptions& options = emit.options;
  base::FxHasher h;
  h.add(layout.serial);
  for (float f : {ox, oy, raster_scale, band_low, band_high, emit.offset[0], emit.offset[1]}) {
    h.add_f32(f);
  }
  h.add(uint64_t{per_glyph} | uint64_t{options[0]} << 8 | uint64_t{options[1]} << 16 |
        uint64_t{options[2]} << 24);
  for (uint8_t l : ink_levels_)
    h.add(l);
  // Image quads are only handed out for images the list holds.
  h.add(emit.inline_images.empty() ? inline_images_.size() : emit.inline_images.size());
  uint64_t key = h.finish();
  uint64_t frame = glyphs_.frame();
  if (frame != emit_frame_) {
    // Emissions not reused in the last frame are dropped.
    std::erase_if(emitted_, [frame](const auto& kv) { return frame - kv.second.frame > 1; });
    emit_frame_ = frame;
  }
  auto it = emitted_.find(key);
  if (it != emitted_.end() && it->second.recycle_epoch == glyphs_.recycled_pages()) {
    for (const GlyphQuad& q : it->second.quads)
      glyphs_.touch_page(quad_page(q));
    it->second.frame = frame;
    out.insert(out.end(), it->second.quads.begin(), it->second.quads.end());
    return;
  }
  size_t first = out.size();
  glyphs_in_band(layout, ox, oy, per_glyph, out, raster_scale, band_low, band_high, emit);
  emitted_[key] = EmittedEntry{std::vector<GlyphQuad>(out.begin() + first, out.end()),
                               glyphs_.recycled_pages(), frame, layout.serial};
}

bool TextSystem::caches_glyphs_of(uint64_t serial) const {
  return std::any_of(emitted_.begin(), emitted_.end(),
                     [serial](const auto& kv) { return kv.second.serial == serial; });
}

void TextSystem::glyphs_in(const RunLayout& run, uint32_t start, float ox, float oy,
                           std::vector<GlyphQuad>& out, float scale, const GlyphEmitOptions& emit) {
  if (!run.layout) return;
  size_t first = out.size();
  // A run is laid out at the pixel scale already: its glyphs are emitted as laid out.
  (void)scale;
  glyphs_in_band(*run.layout, ox, oy, true, out, 1.0f, -INFINITY, INFINITY, emit);
  std::erase_if(out, [&, i = size_t{0}](const GlyphQuad& q) mutable {
    return i++ >= first && q.cluster < start;
  });
}

std::optional<GlyphQuad> TextSystem::icon_quad(const Icon& icon, uint32_t size, float x, float y) {
  // The raster and its padding texel on each side must fit one page.
  if (size == 0 || size > Atlas::kWidth - 2) return std::nullopt;
  base::FxHasher h;
  h.add_bytes(icon.name);
  h.add_bytes(icon.svg);
  RasterKey key{h.finish(), uint64_t{size} | uint64_t{1} << 63};
  std::vector<uint8_t> pixels;
  const GlyphRaster* r = glyphs_.raster(key, [&](Bitmap& bm) {
    pixels = rasterize_icon(icon, size, fonts_.ft_library());
    if (pixels.empty()) return false;
    bm = Bitmap{size, size, size, pixels.data(), 0, 0};
    return true;
  });
  if (!r || r->empty) return std::nullopt;
  GlyphQuad q;
  // The quad starts at the icon's own first texel, inside the transparent padding.
  q.x = x;
  q.y = y;
  q.width = static_cast<float>(size);
  q.height = static_cast<float>(size);
  q.u = static_cast<float>(r->slot.x + 1);
  q.v = static_cast<float>(r->slot.page * kAtlasRows + r->slot.y + 1);
  return q;
}

}  // namespace quon::text
