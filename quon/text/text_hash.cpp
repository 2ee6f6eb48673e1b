// Text identity hashing on the Fx hasher, with a folded-multiply extension for layout extras.
#include "quon/text/text_hash.h"

#include <bit>

#include "base/fx_hash.h"

namespace quon::text::hash {

namespace {

constexpr uint64_t kMix = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kKey = 0x243F6A8885A308D3ULL;

uint64_t fold(uint64_t x) {
  unsigned __int128 p = static_cast<unsigned __int128>(x) * kMix;
  return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}

void add_color(base::FxHasher& h, const std::optional<Color>& c) {
  if (!c) {
    h.add(0);
    return;
  }
  h.add(1);
  h.add_f32(c->r);
  h.add_f32(c->g);
  h.add_f32(c->b);
  h.add_f32(c->a);
}

void add_opt(base::FxHasher& h, const std::optional<float>& v) {
  h.add(v ? 1 : 0);
  if (v) h.add_f32(*v);
}

}  // namespace

uint64_t text_hash(std::string_view text, std::span<const Span> spans, const Font& font,
                   float wrap_width, float scale) {
  base::FxHasher h;
  h.add_bytes(text);
  h.add(spans.size());
  for (const Span& s : spans) {
    add_opt(h, s.weight);
    add_opt(h, s.size);
    add_color(h, s.color);
    add_color(h, s.background);
    add_color(h, s.underline);
    h.add(s.start);
    h.add(s.end);
    h.add_f32(s.background_pad);
    h.add(uint64_t{s.monospace} | uint64_t{s.italic} << 1);
  }
  h.add_bytes(font.family);
  h.add(font.fallback.size());
  for (const auto& f : font.fallback)
    h.add_bytes(f);
  h.add(font.features.size());
  for (const auto& f : font.features)
    h.add_bytes(f);
  h.add_f32(font.size);
  h.add_f32(font.weight);
  h.add_f32(font.line_height);
  h.add_f32(font.letter_spacing);
  h.add(font.flags);
  h.add_f32(wrap_width);
  h.add_f32(scale);
  return h.finish();
}

uint64_t extend_identity(uint64_t h, uint8_t layout_flag, std::span<const InlineBox> boxes) {
  uint64_t flag = layout_flag & 1u;
  if (boxes.empty() && flag == 0) return h;
  h = fold(fold(h ^ kKey) ^ flag ^ kKey);
  for (const InlineBox& b : boxes) {
    h = fold(h ^ kKey ^ b.at);
    h = fold(uint64_t{std::bit_cast<uint32_t>(b.width)} ^ kKey ^ h);
    h = fold(uint64_t{b.image != 0} ^ kKey ^ h);
  }
  return h;
}

uint64_t text_identity(std::string_view text, std::span<const Span> spans, const Font& font,
                       float scale, uint8_t layout_flag, std::span<const InlineBox> boxes) {
  return extend_identity(text_hash(text, spans, font, 0, scale), layout_flag, boxes);
}

}  // namespace quon::text::hash
