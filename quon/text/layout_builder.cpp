// Text layout: graphemes and line breaks from ICU, shaping with HarfBuzz, then lines.
#include "quon/text/layout_builder.h"

#include <hb.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <span>
#include <tuple>

#include "base/zeroing_allocator.h"
#include "quon/text/fixed_26_6.h"

namespace quon::text {

namespace {

const Font kDefaultFont{};
std::atomic<uint64_t> next_serial{1};

// Scratch that may hold concealed text is always zeroed before it is freed.
template <typename T>
using Scratch = base::ZeroingVector<T>;

struct Codepoint {
  uint32_t cp;
  uint32_t byte;
};

uint32_t decode(std::string_view s, size_t& i) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  if (c < 0x80) {
    i += 1;
    return c;
  }
  // Bytes F8..FF lead no sequence.
  int n = c >= 0xF8 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (n == 0 || i + n >= s.size()) {
    i += 1;
    return 0xFFFD;
  }
  uint32_t cp = c & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      i += 1;
      return 0xFFFD;
    }
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  // An overlong form (C0 8A for a line feed) is one stray lead byte, as HarfBuzz and ICU
  // read it, so that it never acts as the character it spells.
  static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n]) {
    i += 1;
    return 0xFFFD;
  }
  i += n + 1;
  // Surrogates and values past U+10FFFF are not characters.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

// Line feed, vertical tab, form feed, carriage return, NEL, and the line and paragraph
// separators. Most characters are past U+000D and below U+0085, and answer at the first test.
bool is_hard_break(uint32_t cp) {
  if (cp <= 0x0D) return cp >= 0x0A;
  return cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool is_space(uint32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= 0x0D);  // tab and the hard breaks
  return cp == 0x3000 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x205F || cp == 0x1680 ||
         is_hard_break(cp);
}

// Characters that never pick a face of their own: they go with their grapheme's base.
bool is_ignorable(uint32_t cp) {
  if (cp < 0x200C) return false;
  return cp == 0x200D || cp == 0x200C || (cp >= 0xFE00 && cp <= 0xFE0F) ||
         (cp >= 0xE0100 && cp <= 0xE01EF) || (cp >= 0x1F3FB && cp <= 0x1F3FF);
}

// Properties of the first code points, read once from the libraries that define them.
class LowProperties {
 public:
  static const LowProperties& get() {
    static const LowProperties table;
    return table;
  }

  hb_script_t script(uint32_t cp) const {
    if (cp < kCount) return script_[cp];
    return hb_unicode_script(hb_unicode_funcs_get_default(), cp);
  }

  // Whether the character's grapheme break class is Other.
  bool breaks_as_other(uint32_t cp) const {
    if (cp < kCount) return other_[cp];
    return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_GRAPHEME_CLUSTER_BREAK) ==
           U_GCB_OTHER;
  }

 private:
  static constexpr uint32_t kCount = 0x800;
  LowProperties() {
    hb_unicode_funcs_t* ufuncs = hb_unicode_funcs_get_default();
    for (uint32_t cp = 0; cp < kCount; ++cp) {
      script_[cp] = hb_unicode_script(ufuncs, cp);
      other_[cp] = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_GRAPHEME_CLUSTER_BREAK) ==
                   U_GCB_OTHER;
    }
  }
  std::array<hb_script_t, kCount> script_;
  std::array<bool, kCount> other_;
};

struct Style {
  float size_px;
  float weight;
  bool italic;
  bool monospace;
  bool operator==(const Style&) const = default;
};

struct Item {
  uint32_t start, end;  // bytes
  uint16_t face;
  uint16_t style;
  hb_script_t script;
  float box_width = -1;  // >= 0: an inline box of this width in pixels, not shaped
};

struct ShapedGlyph {
  uint32_t id;
  float x_offset, y_offset, advance;
  uint32_t cluster;
};

struct ShapedItem {
  Item item;
  bool rtl;
  uint32_t glyph_begin = 0, glyph_end = 0;  // in the work's glyphs, while shaping
  std::span<ShapedGlyph> glyphs = {};       // visual order, once every item is shaped
  bool ascending = false;                   // clusters never decrease along `glyphs`
  size_t next_glyph = 0;                    // when ascending: the first glyph no earlier line took
};

struct Metrics {
  float ascent, descent, gap;
};

// The scratch of a layout. Each thread keeps one between layouts so that its storage is
// reused; concealed text gets one of its own, zeroed when it is freed.
struct Work {
  Scratch<Codepoint> cps;
  Scratch<UChar> u16;
  std::vector<uint32_t> u16_byte;
  std::vector<uint8_t> is_grapheme_start, break_kind;
  std::vector<Style> styles;
  std::vector<std::vector<uint16_t>> chains;  // per style; empty until asked
  std::vector<uint16_t> cp_style, cp_ink;
  std::vector<Item> items;
  std::vector<hb_feature_t> features;
  std::vector<ShapedGlyph> glyphs;
  std::vector<ShapedItem> shaped;
  std::vector<uint32_t> starts;  // of grapheme_advances, per shaped item
  std::vector<float> advances;
  std::vector<int> last_glyph;
  std::vector<std::pair<size_t, bool>> ends;  // grapheme index where a line ends, soft?
  std::vector<float> line_indents;            // per line, its paragraph's indent
  std::vector<std::tuple<uint16_t, float, Metrics>> metrics;
  bool busy = false;

  void clear() {
    cps.clear();
    u16.clear();
    u16_byte.clear();
    styles.clear();
    for (auto& c : chains)
      c.clear();
    items.clear();
    features.clear();
    glyphs.clear();
    shaped.clear();
    ends.clear();
    line_indents.clear();
    metrics.clear();
  }
};

// Texts longer than this lay out in scratch of their own, so that no thread keeps a large one.
constexpr size_t kKeptWorkBytes = 1 << 14;

class Builder {
 public:
  Builder(FontCollection& fonts, const LayoutRequest& r, ShapeStats& stats, Work& work,
          bool kept_work)
      : fonts_(fonts),
        r_(r),
        font_(r.font ? *r.font : kDefaultFont),
        stats_(stats),
        cps_(work.cps),
        u16_(work.u16),
        u16_byte_(work.u16_byte),
        is_grapheme_start_(work.is_grapheme_start),
        break_kind_(work.break_kind),
        styles_(work.styles),
        chains_(work.chains),
        cp_style_(work.cp_style),
        cp_ink_(work.cp_ink),
        items_(work.items),
        features_(work.features),
        glyphs_(work.glyphs),
        shaped_(work.shaped),
        starts_(work.starts),
        advances_(work.advances),
        last_glyph_(work.last_glyph),
        ends_(work.ends),
        line_indents_(work.line_indents),
        metrics_(work.metrics),
        kept_work_(kept_work) {
    work.clear();
  }

  ~Builder() {
    if (buffer_) {
      if (!r_.cacheable) wipe_buffer();
      hb_buffer_reset(buffer_);
    }
  }

  TextLayout run() {
    decode_text();
    find_breaks();
    resolve_styles();
    itemise();
    shape_all();
    grapheme_advances();
    break_lines();
    align_lines();
    out_.text_length = static_cast<uint32_t>(r_.text.size());
    out_.serial = next_serial.fetch_add(1, std::memory_order_relaxed);
    ++stats_.layouts;
    return std::move(out_);
  }

 private:
  void decode_text() {
    std::string_view s = r_.text;
    // No byte gives more than one code point or UTF-16 unit.
    cps_.resize(s.size());
    u16_.resize(s.size());
    u16_byte_.resize(s.size() + 1);
    size_t i = 0, n = 0, u = 0;
    while (i < s.size()) {
      const uint32_t at = static_cast<uint32_t>(i);
      if (static_cast<uint8_t>(s[i]) < 0x80) {
        cps_[n++] = {static_cast<uint8_t>(s[i]), at};
        u16_[u] = static_cast<UChar>(s[i]);
        u16_byte_[u++] = at;
        ++i;
        continue;
      }
      const uint32_t cp = decode(s, i);
      cps_[n++] = {cp, at};
      UChar units[2];
      int k = 0;
      U16_APPEND_UNSAFE(units, k, cp);
      for (int q = 0; q < k; ++q) {
        u16_[u] = units[q];
        u16_byte_[u++] = at;
      }
    }
    cps_.resize(n);
    u16_.resize(u);
    u16_byte_[u] = static_cast<uint32_t>(s.size());
    u16_byte_.resize(u + 1);
  }

  // Break iterators are costly to open, so each thread keeps one of each kind and only
  // points it at new text. Text in scratch of its own (concealed text among it) is let go
  // afterwards, so that no iterator keeps a reference to it; the thread's kept scratch stays
  // pointed at until the next layout.
  static UBreakIterator* iterator(UBreakIteratorType type) {
    struct Cache {
      UBreakIterator* its[4] = {};
      ~Cache() {
        for (auto* it : its) {
          if (it) ubrk_close(it);
        }
      }
    };
    thread_local Cache cache;
    UBreakIterator*& it = cache.its[type];
    if (!it) {
      UErrorCode err = U_ZERO_ERROR;
      it = ubrk_open(type, "en", nullptr, 0, &err);
      if (U_FAILURE(err)) it = nullptr;
    }
    return it;
  }

  template <typename F>
  void each_boundary(UBreakIteratorType type, F&& f) {
    UBreakIterator* it = iterator(type);
    if (!it) return;
    UErrorCode err = U_ZERO_ERROR;
    ubrk_setText(it, u16_.data(), static_cast<int32_t>(u16_.size()), &err);
    if (U_FAILURE(err)) return;
    int32_t prev = ubrk_first(it);
    for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) {
      f(u16_byte_[prev], u16_byte_[b], ubrk_getRuleStatus(it));
      prev = b;
    }
    if (kept_work_) return;
    static const UChar kEmpty[1] = {0};
    err = U_ZERO_ERROR;
    ubrk_setText(it, kEmpty, 0, &err);
  }

  void find_breaks() {
    size_t n = r_.text.size();
    is_grapheme_start_.assign(n + 1, 0);
    break_kind_.assign(n + 1, 0);
    if (n == 0) return;
    // Between two characters of the grapheme break class Other every rule gives a boundary, so
    // text made only of them needs no iterator.
    bool all_other = true;
    for (const Codepoint& c : cps_) {
      if (!low_.breaks_as_other(c.cp)) {
        all_other = false;
        break;
      }
    }
    if (all_other) {
      for (const Codepoint& c : cps_)
        is_grapheme_start_[c.byte] = 1;
    } else {
      each_boundary(UBRK_CHARACTER,
                    [&](uint32_t a, uint32_t, int32_t) { is_grapheme_start_[a] = 1; });
    }
    each_boundary(UBRK_LINE, [&](uint32_t, uint32_t b, int32_t status) {
      break_kind_[b] = status >= UBRK_LINE_HARD ? 2 : 1;
    });
  }

  // Per-codepoint style (from the flattened spans) and ink (the latest span that covers the
  // byte, preferring one that sets a colour).
  void resolve_styles() {
    flat_ = span::flatten_spans(r_.spans);
    base_style_ =
        Style{font_.size * r_.scale, font_.weight, (font_.flags & Font::kItalic) != 0, false};
    styles_.push_back(base_style_);
    cp_style_.assign(cps_.size(), 0);
    cp_ink_.assign(cps_.size(), 0);
    if (r_.spans.empty()) return;
    // Inks per elementary interval between span ends, so that each span is visited once per
    // interval instead of once per character.
    std::vector<uint32_t> cuts;
    for (const Span& sp : r_.spans) {
      cuts.push_back(sp.start);
      cuts.push_back(sp.end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<uint16_t> interval_ink(cuts.size(), 0);
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
      uint32_t byte = cuts[c];
      bool colored = false;
      for (size_t k = 0; k < r_.spans.size(); ++k) {
        const Span& sp = r_.spans[k];
        if (sp.start <= byte && byte < sp.end && (sp.color || !colored)) {
          interval_ink[c] = static_cast<uint16_t>(k + 1);
          colored = colored || sp.color.has_value();
        }
      }
    }
    size_t f = 0, c = 0;
    for (size_t i = 0; i < cps_.size(); ++i) {
      uint32_t byte = cps_[i].byte;
      while (f < flat_.size() && flat_[f].end <= byte)
        ++f;
      if (f < flat_.size() && flat_[f].start <= byte) {
        const Span& sp = flat_[f];
        Style st = base_style_;
        if (sp.size) st.size_px = *sp.size * r_.scale;
        if (sp.weight) st.weight = *sp.weight;
        st.italic = st.italic || sp.italic;
        st.monospace = sp.monospace;
        cp_style_[i] = style_index(st);
      }
      while (c + 1 < cuts.size() && cuts[c + 1] <= byte)
        ++c;
      if (c + 1 < cuts.size() && cuts[c] <= byte) cp_ink_[i] = interval_ink[c];
    }
  }

  uint16_t style_index(const Style& st) {
    for (size_t i = 0; i < styles_.size(); ++i) {
      if (styles_[i] == st) return static_cast<uint16_t>(i);
    }
    styles_.push_back(st);
    return static_cast<uint16_t>(styles_.size() - 1);
  }

  const std::vector<uint16_t>& chain_for(uint16_t style) {
    if (chains_.size() <= style) chains_.resize(style + 1);
    if (chains_[style].empty()) {
      const Style& st = styles_[style];
      const std::vector<uint16_t>& chain = fonts_.chain(font_, st.weight, st.italic, st.monospace);
      chains_[style].assign(chain.begin(), chain.end());
    }
    return chains_[style];
  }

  void itemise() {
    size_t i = 0;
    std::optional<Item> cur;
    hb_script_t pending_script = HB_SCRIPT_COMMON;
    const std::vector<uint16_t>* chain = nullptr;  // of chain_style
    uint16_t chain_style = 0;
    while (i < cps_.size()) {
      // One grapheme: [i, j).
      size_t j = i + 1;
      while (j < cps_.size() && !is_grapheme_start_[cps_[j].byte])
        ++j;
      uint32_t start = cps_[i].byte;
      uint32_t end = j < cps_.size() ? cps_[j].byte : static_cast<uint32_t>(r_.text.size());
      uint32_t cp = cps_[i].cp;
      if (is_hard_break(cp)) {
        // Line breaks are not shaped: they have no glyph and no width.
        if (cur) items_.push_back(*cur);
        cur.reset();
        i = j;
        continue;
      }
      uint16_t style = cp_style_[i];
      if (auto box = box_at(start)) {
        // An inline box takes the place of the grapheme at its offset.
        if (cur) items_.push_back(*cur);
        cur.reset();
        items_.push_back(Item{start, end, chain_for(style).front(), style, HB_SCRIPT_COMMON,
                              std::max(*box, 0.0f) * r_.scale});
        chain = nullptr;  // chain_for may have moved the chains
        i = j;
        continue;
      }
      if (!chain || chain_style != style) {
        chain = &chain_for(style);
        chain_style = style;
      }
      uint16_t face = chain->front();
      if (!is_ignorable(cp)) face = fonts_.face_for(cp, *chain);
      hb_script_t script = low_.script(cp);
      bool neutral = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
                     script == HB_SCRIPT_UNKNOWN;
      if (cur && cur->face == face && cur->style == style &&
          (neutral || cur->script == script || cur->script == HB_SCRIPT_COMMON)) {
        if (!neutral) cur->script = script;
        cur->end = end;
      } else {
        if (cur) items_.push_back(*cur);
        cur = Item{start, end, face, style, neutral ? pending_script : script};
      }
      if (!neutral) pending_script = script;
      i = j;
    }
    if (cur) items_.push_back(*cur);
  }

  std::optional<float> box_at(uint32_t byte) const {
    for (const InlineBox& b : r_.boxes) {
      if (b.at == byte) return b.width;
    }
    return std::nullopt;
  }
  uint32_t box_image(uint32_t byte) const {
    for (const InlineBox& b : r_.boxes) {
      if (b.at == byte) return static_cast<uint32_t>(std::min<uint64_t>(b.image, UINT32_MAX));
    }
    return 0;
  }

  std::vector<hb_feature_t>& features() {
    if (features_ready_) return features_;
    features_ready_ = true;
    for (const auto& f : font_.features) {
      hb_feature_t feat;
      if (hb_feature_from_string(f.data(), static_cast<int>(f.size()), &feat)) {
        features_.push_back(feat);
      }
    }
    for (const TextOption& o : r_.options) {
      if ((o.tag != 1 && o.tag != 2) || o.value > 99) continue;
      char tag[5] = {o.tag == 1 ? 's' : 'c', o.tag == 1 ? 's' : 'v',
                     static_cast<char>('0' + o.value / 10), static_cast<char>('0' + o.value % 10),
                     0};
      features_.push_back({hb_tag_from_string(tag, 4), 1, 0, static_cast<unsigned>(-1)});
    }
    if (r_.layout_flag & kLayoutSecureInput) {
      for (const char* t : {"liga", "clig", "calt", "rlig", "dlig"}) {
        features_.push_back({hb_tag_from_string(t, 4), 0, 0, static_cast<unsigned>(-1)});
      }
    }
    return features_;
  }

  void wipe_buffer() {
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &n);
    if (info && n) std::memset(static_cast<void*>(info), 0, n * sizeof(*info));
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &n);
    if (pos && n) std::memset(static_cast<void*>(pos), 0, n * sizeof(*pos));
    hb_buffer_clear_contents(buffer_);
  }

  // The hard-break-free stretch around `item` that may serve as shaping context.
  std::pair<uint32_t, uint32_t> context_of(const Item& item) const {
    if (!r_.cacheable) return {item.start, item.end};  // concealed: no context kept in HarfBuzz
    uint32_t a = item.start, b = item.end;
    std::string_view s = r_.text;
    while (a > 0 && s[a - 1] != '\n' && s[a - 1] != '\r' && item.start - a < 64)
      --a;
    while (b < s.size() && s[b] != '\n' && s[b] != '\r' && b - item.end < 64)
      ++b;
    while (a < item.start && (static_cast<uint8_t>(s[a]) & 0xC0) == 0x80)
      ++a;
    while (b > item.end && b < s.size() && (static_cast<uint8_t>(s[b]) & 0xC0) == 0x80)
      --b;
    return {a, b};
  }

  void shape_all() {
    if (items_.empty()) return;
    // One buffer per thread, kept between layouts so that its storage is reused.
    struct BufferHolder {
      hb_buffer_t* buffer = hb_buffer_create();
      ~BufferHolder() { hb_buffer_destroy(buffer); }
    };
    thread_local BufferHolder holder;
    buffer_ = holder.buffer;
    shaped_.reserve(items_.size());
    for (const Item& item : items_) {
      if (item.box_width >= 0) {
        shaped_.push_back(ShapedItem{.item = item, .rtl = false});
        continue;
      }
      hb_buffer_clear_contents(buffer_);
      auto [ca, cb] = context_of(item);
      hb_buffer_add_utf8(buffer_, r_.text.data() + ca, static_cast<int>(cb - ca), item.start - ca,
                         static_cast<int>(item.end - item.start));
      hb_buffer_set_script(buffer_, item.script);
      hb_direction_t dir = hb_script_get_horizontal_direction(item.script);
      if (dir == HB_DIRECTION_INVALID) dir = HB_DIRECTION_LTR;
      hb_buffer_set_direction(buffer_, dir);
      hb_buffer_set_language(buffer_, hb_language_get_default());
      const FontFace& face = fonts_.face(item.face);
      float size_px = styles_[item.style].size_px;
      int s = to_26_6(size_px);
      hb_font_set_scale(face.hb(), s, s);
      auto& feats = features();
      auto t0 = std::chrono::steady_clock::now();
      hb_shape(face.hb(), buffer_, feats.data(), static_cast<unsigned>(feats.size()));
      stats_.shape_ns += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   std::chrono::steady_clock::now() - t0)
                                                   .count());
      ++stats_.shape_calls;
      unsigned n = 0;
      hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &n);
      hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &n);
      ShapedItem si{.item = item, .rtl = dir == HB_DIRECTION_RTL};
      si.glyph_begin = static_cast<uint32_t>(glyphs_.size());
      si.glyph_end = si.glyph_begin + n;
      glyphs_.resize(si.glyph_end);
      ShapedGlyph* out = glyphs_.data() + si.glyph_begin;
      si.ascending = true;
      for (unsigned g = 0; g < n; ++g) {
        out[g] = {info[g].codepoint, pos[g].x_offset / 64.0f, pos[g].y_offset / 64.0f,
                  pos[g].x_advance / 64.0f, ca + info[g].cluster};
        if (g > 0 && info[g].cluster < info[g - 1].cluster) si.ascending = false;
      }
      if (!r_.cacheable) wipe_buffer();
      shaped_.push_back(si);
    }
    for (ShapedItem& si : shaped_)
      si.glyphs = std::span(glyphs_).subspan(si.glyph_begin, si.glyph_end - si.glyph_begin);
  }

  // Each cluster's advance shared equally among its graphemes, so that carets inside a
  // ligature fall at even steps; letter spacing goes after every grapheme.
  void grapheme_advances() {
    size_t n = r_.text.size();
    graphemes_.reserve(cps_.size());
    for (size_t i = 0; i < cps_.size(); ++i) {
      uint32_t b = cps_[i].byte;
      if (!is_grapheme_start_[b]) continue;
      // A grapheme ends where the next begins.
      if (!graphemes_.empty()) graphemes_.back().end = b;
      LayoutGrapheme g;
      g.start = b;
      g.end = static_cast<uint32_t>(n);
      g.space = is_space(cps_[i].cp);
      graphemes_.push_back(g);
    }
    if (graphemes_.empty()) return;
    float tracking = font_.letter_spacing * r_.scale;
    auto grapheme_of = [&](uint32_t byte) {
      auto it = std::upper_bound(graphemes_.begin(), graphemes_.end(), byte,
                                 [](uint32_t v, const LayoutGrapheme& g) { return v < g.start; });
      return static_cast<size_t>(it - graphemes_.begin()) - 1;
    };
    for (ShapedItem& si : shaped_) {
      if (si.item.box_width >= 0) {
        graphemes_[grapheme_of(si.item.start)].advance = si.item.box_width + tracking;
        continue;
      }
      if (si.ascending) {
        // A cluster's glyphs are neighbours: each cluster is spread as soon as its glyphs'
        // advances are summed (in glyph order); cluster starts ascend, so the grapheme holding
        // each is found walking forward.
        if (si.glyphs.empty()) continue;
        size_t g0 = grapheme_of(si.glyphs.front().cluster);
        for (size_t g = 0; g < si.glyphs.size();) {
          const uint32_t cluster = si.glyphs[g].cluster;
          float sum = 0.0f;
          size_t e = g;
          for (; e < si.glyphs.size() && si.glyphs[e].cluster == cluster; ++e)
            sum += si.glyphs[e].advance;
          const uint32_t cend = e < si.glyphs.size() ? si.glyphs[e].cluster : si.item.end;
          spread(si, cluster, cend, sum, static_cast<int>(e - 1), tracking, g0);
          g = e;
        }
        continue;
      }
      // Distinct cluster starts in logical order, each with its glyphs' summed advance (in
      // glyph order) and its last glyph.
      auto& starts = starts_;
      auto& adv = advances_;
      auto& last = last_glyph_;
      starts.clear();
      for (const auto& g : si.glyphs)
        starts.push_back(g.cluster);
      std::sort(starts.begin(), starts.end());
      starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
      adv.assign(starts.size(), 0.0f);
      last.assign(starts.size(), -1);
      for (size_t g = 0; g < si.glyphs.size(); ++g) {
        const size_t at = static_cast<size_t>(
            std::lower_bound(starts.begin(), starts.end(), si.glyphs[g].cluster) - starts.begin());
        adv[at] += si.glyphs[g].advance;
        last[at] = static_cast<int>(g);
      }
      if (starts.empty()) continue;
      size_t g0 = grapheme_of(starts.front());
      for (size_t c = 0; c < starts.size(); ++c) {
        const uint32_t cend = c + 1 < starts.size() ? starts[c + 1] : si.item.end;
        spread(si, starts[c], cend, adv[c], last[c], tracking, g0);
      }
    }
  }

  // A cluster's advance shared among the graphemes from `cluster` up to `cend`, starting the
  // search at grapheme g0 (moved to the cluster's grapheme); tracking goes after each of them
  // and onto the cluster's last glyph.
  void spread(ShapedItem& si, uint32_t cluster, uint32_t cend, float adv, int last, float tracking,
              size_t& g0) {
    while (g0 + 1 < graphemes_.size() && graphemes_[g0 + 1].start <= cluster)
      ++g0;
    size_t g1 = g0;
    while (g1 < graphemes_.size() && graphemes_[g1].start < cend)
      ++g1;
    size_t count = std::max<size_t>(g1 - g0, 1);
    float share = count == 1 ? adv : adv / static_cast<float>(count);
    for (size_t k = g0; k < g1; ++k)
      graphemes_[k].advance = share + tracking;
    if (last >= 0) si.glyphs[last].advance += tracking * static_cast<float>(count);
  }

  Metrics metrics_of(uint16_t face, float size_px) {
    for (const auto& [f, sz, m] : metrics_) {
      if (f == face && sz == size_px) return m;
    }
    FaceMetrics fm = fonts_.face(face).metrics(size_px);
    Metrics m{fm.ascent, fm.descent, fm.line_gap};
    metrics_.push_back({face, size_px, m});
    return m;
  }

  // Greedy filling: whole segments between break opportunities are added while their ink
  // fits; a segment that does not fit alone stays whole (no break inside a word), so a
  // width of 0 gives the widest unbreakable piece.
  void break_lines() {
    size_t n = r_.text.size();
    // Every shaped glyph lands in one line's run: the output grows once.
    out_.glyphs.reserve(glyphs_.size());
    float limit = r_.has_limit ? r_.max_width : INFINITY;
    bool wrap = r_.wrap && r_.has_limit;
    auto& ends = ends_;
    size_t line_g0 = 0, seg_g0 = 0;
    float line_w = 0, seg = 0, seg_ink = 0;
    size_t paragraph = 0;
    for (size_t gi = 0; gi < graphemes_.size(); ++gi) {
      const LayoutGrapheme& g = graphemes_[gi];
      seg += g.advance;
      if (!g.space) seg_ink = seg;
      uint8_t kind = break_kind_[g.end];
      bool last = gi + 1 == graphemes_.size();
      if (kind == 0 && !last) continue;
      if (wrap && seg_g0 > line_g0 && line_w + seg_ink > limit - indent_of(paragraph)) {
        ends.push_back({seg_g0, true});
        line_g0 = seg_g0;
        line_w = 0;
      }
      line_w += seg;
      seg = seg_ink = 0;
      seg_g0 = gi + 1;
      if (kind == 2 && !last) {
        ends.push_back({gi + 1, false});
        line_g0 = gi + 1;
        line_w = 0;
        ++paragraph;
      }
    }
    ends.push_back({graphemes_.size(), false});
    // A line's runs are its parts of the items it crosses.
    out_.runs.reserve(shaped_.size() + ends.size());
    out_.lines.reserve(ends.size() + 1);
    // A text ending in a line break gets an empty last line for the caret.
    bool trailing_break = n > 0 && !cps_.empty() && is_hard_break(cps_.back().cp);
    size_t g0 = 0;
    paragraph = 0;
    for (const auto& [g1, soft] : ends) {
      emit_line(g0, g1, soft);
      if (!r_.indents.empty()) line_indents_.push_back(indent_of(paragraph));
      if (!soft) ++paragraph;
      g0 = g1;
    }
    if (trailing_break) {
      emit_line(graphemes_.size(), graphemes_.size(), false);
      if (!r_.indents.empty()) line_indents_.push_back(indent_of(paragraph));
    }
    out_.graphemes = std::move(graphemes_);
  }

  void emit_line(size_t g0, size_t g1, bool soft) {
    LayoutLine line;
    line.start =
        g0 < graphemes_.size() ? graphemes_[g0].start : static_cast<uint32_t>(r_.text.size());
    line.end = g1 > g0 ? graphemes_[g1 - 1].end : line.start;
    line.grapheme_begin = static_cast<uint32_t>(g0);
    line.grapheme_end = static_cast<uint32_t>(g1);
    line.soft_wrap = soft;
    line.ends_paragraph = !soft;
    line.item_begin = static_cast<uint32_t>(out_.runs.size());
    // Runs: the parts of shaped items inside the line, in logical order.
    float pen = 0;
    float ascent = 0, descent = 0, gap = 0;
    bool any = false;
    // Lines come in text order, so items wholly before this line are never looked at again.
    while (item_cursor_ < shaped_.size() && shaped_[item_cursor_].item.end <= line.start &&
           shaped_[item_cursor_].item.start < line.start) {
      ++item_cursor_;
    }
    // Runs come in text order, so each one's graphemes are found from where the last one's
    // ended.
    size_t from = g0;
    for (size_t ii = item_cursor_; ii < shaped_.size(); ++ii) {
      ShapedItem& si = shaped_[ii];
      if (si.item.start >= line.end) break;
      if (si.item.end <= line.start) continue;
      LayoutRun run;
      run.start = std::max(si.item.start, line.start);
      run.end = std::min(si.item.end, line.end);
      run.face = si.item.face;
      run.rtl = si.rtl;
      run.size_px = styles_[si.item.style].size_px;
      run.oblique = styles_[si.item.style].italic && !fonts_.face(run.face).italic();
      if (si.item.box_width >= 0) {
        run.inline_box = true;
        run.image = box_image(run.start);
        run.x = pen;
        run.glyph_begin = run.glyph_end = static_cast<uint32_t>(out_.glyphs.size());
        size_t k = from;
        while (k < g1 && graphemes_[k].start < run.start)
          ++k;
        from = k;
        run.advance = k < g1 ? graphemes_[k].advance : si.item.box_width;
        if (k < g1) graphemes_[k].x = pen;
        pen += run.advance;
        out_.runs.push_back(run);
        continue;
      }
      Metrics m = metrics_of(run.face, run.size_px);
      run.ascent = m.ascent;
      run.descent = m.descent;
      ascent = std::max(ascent, m.ascent);
      descent = std::max(descent, m.descent);
      gap = std::max(gap, m.gap);
      any = true;
      run.x = pen;
      run.glyph_begin = static_cast<uint32_t>(out_.glyphs.size());
      // With ascending clusters the run's glyphs are the ones from the cursor on that start
      // before its end; otherwise every glyph is looked at.
      size_t first = 0, stop = si.glyphs.size();
      if (si.ascending) {
        first = si.next_glyph;
        while (first < stop && si.glyphs[first].cluster < run.start)
          ++first;
        size_t end = first;
        while (end < stop && si.glyphs[end].cluster < run.end)
          ++end;
        stop = end;
        si.next_glyph = end;
      }
      for (size_t gi = first; gi < stop; ++gi) {
        const ShapedGlyph& g = si.glyphs[gi];
        if (g.cluster < run.start || g.cluster >= run.end) continue;
        LayoutGlyph lg;
        lg.id = g.id;
        lg.x = pen + g.x_offset;
        lg.y = -g.y_offset;
        lg.advance = g.advance;
        lg.cluster = g.cluster;
        lg.ink = ink_at(g.cluster);
        pen += g.advance;
        out_.glyphs.push_back(lg);
      }
      run.glyph_end = static_cast<uint32_t>(out_.glyphs.size());
      run.advance = pen - run.x;
      // Grapheme positions inside the run.
      size_t k0 = from;
      while (k0 < g1 && graphemes_[k0].start < run.start)
        ++k0;
      size_t k1 = k0;
      while (k1 < g1 && graphemes_[k1].start < run.end)
        ++k1;
      from = k1;
      if (!run.rtl) {
        float x = run.x;
        for (size_t k = k0; k < k1; ++k) {
          graphemes_[k].x = x;
          x += graphemes_[k].advance;
        }
      } else {
        float x = run.x + run.advance;
        for (size_t k = k0; k < k1; ++k) {
          x -= graphemes_[k].advance;
          graphemes_[k].x = x;
        }
      }
      out_.runs.push_back(run);
    }
    // Graphemes outside every run (line breaks) sit at the pen.
    for (size_t k = g0; k < g1; ++k) {
      if (graphemes_[k].advance == 0 && is_hard_break_at(graphemes_[k].start))
        graphemes_[k].x = pen;
    }
    line.item_end = static_cast<uint32_t>(out_.runs.size());
    line.advance = pen;
    float trailing = 0;
    for (size_t k = g1; k > g0; --k) {
      if (!graphemes_[k - 1].space) break;
      trailing += graphemes_[k - 1].advance;
    }
    line.trailing_ws = trailing;
    if (!any) {
      const auto& chain = chain_for(0);
      Metrics m = metrics_of(chain.front(), base_style_.size_px);
      ascent = m.ascent;
      descent = m.descent;
      gap = m.gap;
    }
    float natural = ascent + descent;
    float lh = font_.line_height > 0 ? font_.line_height * r_.scale : natural + gap;
    line.top = y_;
    line.baseline = y_ + (lh - natural) * 0.5f + ascent;
    line.bottom = y_ + lh;
    y_ = line.bottom;
    out_.lines.push_back(line);
  }

  bool is_hard_break_at(uint32_t byte) const {
    size_t i = 0;
    std::string_view s = r_.text;
    if (byte >= s.size()) return false;
    i = byte;
    return is_hard_break(decode(s, i));
  }

  uint16_t ink_at(uint32_t byte) const {
    if (r_.spans.empty()) return 0;  // no span, no ink
    auto it = std::lower_bound(cps_.begin(), cps_.end(), byte,
                               [](const Codepoint& c, uint32_t v) { return c.byte < v; });
    if (it == cps_.end()) return 0;
    return cp_ink_[static_cast<size_t>(it - cps_.begin())];
  }

  void shift_line(LayoutLine& line, float dx) {
    if (dx == 0) return;
    line.x += dx;
    for (uint32_t r = line.item_begin; r < line.item_end; ++r) {
      LayoutRun& run = out_.runs[r];
      run.x += dx;
      for (uint32_t g = run.glyph_begin; g < run.glyph_end; ++g)
        out_.glyphs[g].x += dx;
    }
    for (uint32_t k = line.grapheme_begin; k < line.grapheme_end; ++k)
      out_.graphemes[k].x += dx;
  }

  // Spreads the free width over the line's inner spaces (trailing spaces excluded).
  void justify(LayoutLine& line, float extra) {
    auto& gs = out_.graphemes;
    uint32_t g0 = line.grapheme_begin;
    uint32_t g_end = line.grapheme_end;
    while (g_end > g0 && gs[g_end - 1].space)
      --g_end;
    int spaces = 0;
    for (uint32_t k = g0; k < g_end; ++k)
      spaces += gs[k].space ? 1 : 0;
    if (spaces == 0 || extra <= 0) return;
    float per = extra / static_cast<float>(spaces);
    std::vector<float> before(line.grapheme_end - g0, 0.0f);
    float acc = 0;
    for (uint32_t k = g0; k < line.grapheme_end; ++k) {
      before[k - g0] = acc;
      gs[k].x += acc;
      if (k < g_end && gs[k].space) {
        gs[k].advance += per;
        acc += per;
      }
    }
    auto index_of = [&](uint32_t byte) {
      auto it = std::upper_bound(gs.begin() + g0, gs.begin() + line.grapheme_end, byte,
                                 [](uint32_t b, const LayoutGrapheme& x) { return b < x.start; });
      return static_cast<uint32_t>(it - gs.begin()) - 1;
    };
    for (uint32_t r = line.item_begin; r < line.item_end; ++r) {
      LayoutRun& run = out_.runs[r];
      run.x += before[index_of(run.start) - g0];
      float adv = 0;
      for (uint32_t g = run.glyph_begin; g < run.glyph_end; ++g) {
        LayoutGlyph& lg = out_.glyphs[g];
        uint32_t k = index_of(lg.cluster);
        lg.x += before[k - g0];
        if (k < g_end && gs[k].space) lg.advance += per;
        adv += lg.advance;
      }
      run.advance = adv;
    }
    line.advance += extra;
  }

  // A paragraph's indent from the layout's left edge, in device pixels.
  float indent_of(size_t paragraph) const {
    return paragraph < r_.indents.size() && std::isfinite(r_.indents[paragraph])
               ? std::max(r_.indents[paragraph], 0.0f)
               : 0.0f;
  }

  float line_indent(size_t line) const {
    return line < line_indents_.size() ? line_indents_[line] : 0.0f;
  }

  // Aligns each line in the room its paragraph's indent leaves, then moves it by the indent.
  void align_lines() {
    float widest = 0;
    for (size_t i = 0; i < out_.lines.size(); ++i) {
      const LayoutLine& l = out_.lines[i];
      widest = std::max(widest, line_indent(i) + l.advance - l.trailing_ws);
    }
    out_.width = widest;
    out_.height = y_;
    float room = r_.has_limit && std::isfinite(r_.max_width) ? r_.max_width : widest;
    uint8_t code = r_.align;
    if (code == kAlignJustify && !r_.wrap) code = kAlignStart;
    for (size_t i = 0; i < out_.lines.size(); ++i) {
      LayoutLine& l = out_.lines[i];
      const float indent = line_indent(i);
      float vis = l.advance - l.trailing_ws;
      float free = std::max(room - indent - vis, 0.0f);
      shift_line(l, indent);
      switch (code) {
        case kAlignEnd:
          shift_line(l, free);
          break;
        case kAlignCenter:
          shift_line(l, free * 0.5f);
          break;
        case kAlignJustify:
          if (l.soft_wrap) justify(l, free);
          break;
        default:
          break;
      }
    }
  }

  FontCollection& fonts_;
  const LayoutRequest& r_;
  const Font& font_;
  ShapeStats& stats_;
  const LowProperties& low_ = LowProperties::get();
  Scratch<Codepoint>& cps_;
  Scratch<UChar>& u16_;
  std::vector<uint32_t>& u16_byte_;
  std::vector<uint8_t>&is_grapheme_start_, &break_kind_;
  std::vector<Span> flat_;
  Style base_style_{};
  std::vector<Style>& styles_;
  std::vector<std::vector<uint16_t>>& chains_;
  std::vector<uint16_t>&cp_style_, &cp_ink_;
  std::vector<Item>& items_;
  std::vector<hb_feature_t>& features_;
  bool features_ready_ = false;
  hb_buffer_t* buffer_ = nullptr;
  std::vector<ShapedGlyph>& glyphs_;
  std::vector<ShapedItem>& shaped_;
  std::vector<LayoutGrapheme> graphemes_;
  std::vector<uint32_t>& starts_;
  std::vector<float>& advances_;
  std::vector<int>& last_glyph_;
  std::vector<std::pair<size_t, bool>>& ends_;
  std::vector<float>& line_indents_;
  float y_ = 0;
  size_t item_cursor_ = 0;
  std::vector<std::tuple<uint16_t, float, Metrics>>& metrics_;
  const bool kept_work_;  // the thread's kept scratch, which outlives the layout
  TextLayout out_;
};

}  // namespace

size_t TextLayout::line_at(uint32_t byte) const {
  if (lines.empty()) return 0;
  auto it = std::upper_bound(lines.begin(), lines.end(), byte,
                             [](uint32_t b, const LayoutLine& l) { return b < l.start; });
  size_t i = it == lines.begin() ? 0 : static_cast<size_t>(it - lines.begin()) - 1;
  // An empty last line (after a final line break) starts at the text's end.
  return i;
}

TextLayout build_layout(FontCollection& fonts, const LayoutRequest& request, ShapeStats& stats) {
  if (fonts.face_count() == 0) return {};
  thread_local Work kept;
  if (kept.busy || !request.cacheable || request.text.size() > kKeptWorkBytes) {
    Work own;
    return Builder(fonts, request, stats, own, false).run();
  }
  struct Hold {
    Work& work;
    ~Hold() { work.busy = false; }
  } hold{kept};
  kept.busy = true;
  return Builder(fonts, request, stats, kept, true).run();
}

}  // namespace quon::text
