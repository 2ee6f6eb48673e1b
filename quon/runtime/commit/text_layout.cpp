// Node text layout: elision by binary search over grapheme clusters, the elision cache and
// the release of superseded layouts.
#include "quon/runtime/commit/text_layout.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "base/fx_hash.h"
#include "base/unicode_char.h"
#include "quon/runtime/commit/memo_reuse.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/text/cursor.h"
#include "quon/text/text_hash.h"

namespace quon::runtime::commit::text_layout {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
constexpr uint32_t kEllipsisLen = 3;
constexpr float kTolerance = 0.5f;  // pixels

// Decodes one scalar at `at`, advancing it; a malformed byte reads as itself.
char32_t next_scalar(std::string_view s, size_t& at) {
  const auto b = uint8_t(s[at]);
  size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (at + n > s.size()) n = 1;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < n; ++k)
    c = (c << 6) | (uint8_t(s[at + k]) & 0x3F);
  at += n;
  return c;
}

// A buffer for shown text that wipes itself: concealed text must not linger in freed memory.
struct Shown {
  explicit Shown(bool secret) : secret(secret) {}
  ~Shown() {
    if (secret && !text.empty()) std::memset(text.data(), 0, text.size());
  }
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;
  bool secret;
  std::string text;
};

uint32_t weight_of(size_t length, uint32_t prefix_end, uint32_t suffix_start) {
  uint64_t shown;
  if (prefix_end >= length)
    shown = length;
  else if (suffix_start > length)
    shown = uint64_t(prefix_end) + kEllipsisLen;
  else
    shown = uint64_t(prefix_end) + kEllipsisLen + (length - suffix_start);
  return uint32_t(std::min<uint64_t>(64 * shown + 2048, std::numeric_limits<uint32_t>::max()));
}

text::SharedLayout candidate(const TextSpec& spec, std::string_view shown,
                             std::span<const text::Span> spans, text::TextSystem& text, float scale,
                             std::optional<float> width_px, uint8_t align) {
  text::LayoutRequest request;
  request.text = shown;
  request.spans = spans;
  request.scale = scale;
  request.font = &spec.font;
  request.max_width = width_px.value_or(0);
  request.has_limit = width_px.has_value();
  request.wrap = width_px.has_value();
  request.align = align;
  request.layout_flag = spec.input_secure;
  request.cacheable = !spec.concealed;
  const std::vector<float> indents = block_indents(spec, scale);
  request.indents = indents;
  return text.layout_cached(request);
}

float last_line_width(const text::TextLayout& layout) {
  if (layout.lines.empty()) return 0;
  const text::LayoutLine& last = layout.lines.back();
  return last.advance - last.trailing_ws;
}

// (p, q) of a truncation that keeps `mid` clusters, split by the elision position.
std::pair<size_t, size_t> truncation_split(const TextSpec& spec, std::string_view content,
                                           std::span<const uint32_t> bounds, size_t mid) {
  const size_t n = bounds.size() - 1;
  size_t p, s;
  if (spec.truncate_at == kTruncateEnd) {
    p = mid, s = 0;
  } else if (spec.truncate_at == kTruncateMiddle) {
    p = (mid + 1) / 2, s = mid / 2;
  } else {
    p = 0, s = mid;
  }
  while (p > 0 && is_blank_cluster(content, bounds, p - 1))
    --p;
  size_t q = n - s;
  while (q < n && is_blank_cluster(content, bounds, q))
    ++q;
  return {p, q};
}

}  // namespace

void Elision::map_span_ranges(std::span<const text::Span> spans, uint32_t p, uint32_t s,
                              std::vector<text::Span>& out) {
  out.clear();
  out.reserve(spans.size());
  const int64_t shift = int64_t(p) + kEllipsisLen - int64_t(s);
  for (const text::Span& span : spans) {
    text::Span m = span;
    const uint32_t a = span.start, b = span.end;
    int64_t start, end;
    bool raise = true;
    if (b <= p) {
      start = a, end = b;
      raise = false;
    } else if (a >= s) {
      start = a + shift, end = b + shift;
      raise = false;
    } else if (a < p && b <= s) {
      start = a, end = p + kEllipsisLen;
    } else if (a < p) {
      start = a, end = b + shift;
    } else if (a == p && b > s) {
      start = p, end = b + shift;
    } else if (a > p && b > s) {
      start = p + kEllipsisLen, end = b + shift;
    } else {
      start = end = p + kEllipsisLen;
    }
    if (raise) end = std::max(end, start);
    m.start = uint32_t(std::max<int64_t>(start, 0));
    m.end = uint32_t(std::max<int64_t>(end, 0));
    out.push_back(m);
  }
}

std::vector<text::Span> Elision::spans(const Elision& e, std::span<const text::Span> spans) {
  std::vector<text::Span> out;
  map_span_ranges(spans, e.prefix_end, e.suffix_start, out);
  return out;
}

std::vector<uint32_t> cluster_bounds(std::string_view text, uint32_t start, uint32_t end) {
  end = std::min<uint32_t>(end, uint32_t(text.size()));
  start = std::min(start, end);
  std::vector<uint32_t> out;
  const std::string_view slice = text.substr(start, end - start);
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, slice.data(), int64_t(slice.size()), &status);
  UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  if (U_SUCCESS(status)) ubrk_setUText(it, ut, &status);
  if (U_FAILURE(status)) {
    // Without a segmenter every scalar stands alone, which still cuts only between characters.
    for (size_t at = 0; at < slice.size();) {
      out.push_back(start + uint32_t(at));
      next_scalar(slice, at);
    }
  } else {
    for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it)) {
      if (uint32_t(b) < slice.size()) out.push_back(start + uint32_t(b));
    }
  }
  if (it) ubrk_close(it);
  if (ut) utext_close(ut);
  out.push_back(end);
  return out;
}

std::vector<uint32_t> cluster_bounds(std::string_view text) {
  return cluster_bounds(text, 0, uint32_t(text.size()));
}

bool is_blank_cluster(std::string_view text, std::span<const uint32_t> bounds, size_t i) {
  const std::string_view cluster = text.substr(bounds[i], bounds[i + 1] - bounds[i]);
  for (size_t at = 0; at < cluster.size();) {
    if (!base::is_white_space(next_scalar(cluster, at))) return false;
  }
  return true;
}

std::pair<uint32_t, uint32_t> clamp_cut(std::string_view text, std::span<const uint32_t> bounds,
                                        uint32_t region_start, size_t k) {
  while (k > 0 && is_blank_cluster(text, bounds, k - 1))
    --k;
  const auto length = uint32_t(text.size());
  if (k > 0) return {bounds[k], length};
  size_t end = std::min<size_t>(region_start, text.size());
  while (end > 0) {
    size_t back = end - 1;
    while (back > 0 && (uint8_t(text[back]) & 0xC0) == 0x80)
      --back;
    size_t at = back;
    if (!base::is_white_space(next_scalar(text, at))) break;
    end = back;
  }
  return {uint32_t(end), length};
}

uint64_t elision_key(uint64_t identity, uint8_t kind, uint64_t count, float width_px,
                     uint8_t align) {
  base::FxHasher h;
  h.add(identity);
  h.add(kind);
  h.add(count);
  h.add_f32(width_px);
  h.add(align);
  return h.finish();
}

text::SharedLayout truncate_candidate(const TextSpec& spec, uint32_t p, uint32_t s,
                                      text::TextSystem& text, float scale) {
  const std::string_view content = spec.content;
  Shown shown(spec.concealed);
  shown.text.reserve(content.size() + kEllipsisLen);
  shown.text.append(content.substr(0, p))
      .append(kEllipsis)
      .append(content.substr(std::min<size_t>(s, content.size())));
  std::vector<text::Span> spans;
  Elision::map_span_ranges(spec.spans, p, s, spans);
  return candidate(spec, shown.text, spans, text, scale, std::nullopt, text::kAlignStart);
}

text::SharedLayout clamp_candidate(const TextSpec& spec, uint32_t p, uint32_t s,
                                   text::TextSystem& text, float scale, float width_px,
                                   uint8_t align) {
  Shown shown(spec.concealed);
  shown.text.reserve(p + kEllipsisLen);
  shown.text.append(std::string_view(spec.content).substr(0, p)).append(kEllipsis);
  std::vector<text::Span> spans;
  Elision::map_span_ranges(spec.spans, p, s, spans);
  return candidate(spec, shown.text, spans, text, scale, width_px, align);
}

namespace {

// The cut keeping the most clusters, out of 0..`most`, whose candidate `fits`; `make(count)`
// builds the candidate for a count. The count 0 stands when nothing fits.
template <class Make, class Fits>
Elided most_that_fits(size_t most, const Make& make, const Fits& fits) {
  size_t lo = 0, hi = most;
  std::optional<Elided> best;
  size_t best_mid = 0;
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    Elided c = make(mid);
    if (fits(*c.layout)) {
      best = std::move(c);
      best_mid = mid;
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  if (best && best_mid == lo) return std::move(*best);
  return make(lo);
}

void remember(text::TextSystem& text, uint64_t key, const Elided& result, uint64_t identity,
              size_t length) {
  text.caches().insert_elision(
      key, {result.layout, result.cut.prefix_end, result.cut.suffix_start, identity, 0,
            weight_of(length, result.cut.prefix_end, result.cut.suffix_start)});
}

}  // namespace

Elided truncated(text::TextSystem& text, const TextSpec& spec, float scale, float width_px) {
  const bool secret = spec.concealed;
  uint64_t key = 0, identity = 0;
  if (!secret) {
    identity = identity_at(spec, scale);
    key = elision_key(identity, 0, spec.truncate_at, width_px, 0);
    if (const text::ElisionEntry* hit = text.caches().find_elision(key))
      return {hit->layout, {uint32_t(hit->prefix_end), uint32_t(hit->suffix_start)}};
  }
  const std::string_view content = spec.content;
  const std::vector<uint32_t> bounds = cluster_bounds(content);
  const size_t n = bounds.size() - 1;
  Elided result = most_that_fits(
      n,
      [&](size_t count) {
        const auto [p, q] = truncation_split(spec, content, bounds, count);
        return Elided{truncate_candidate(spec, bounds[p], bounds[q], text, scale),
                      {bounds[p], bounds[q]}};
      },
      [&](const text::TextLayout& c) { return c.width <= width_px + kTolerance; });
  if (!secret) remember(text, key, result, identity, content.size());
  return result;
}

std::optional<Elided> clamp_lines(text::TextSystem& text, const TextSpec& spec, uint32_t max_lines,
                                  const text::TextLayout& full, float scale, float width_px) {
  if (max_lines == 0 || full.lines.empty()) return std::nullopt;
  const size_t n = full.lines.size();
  if (n <= max_lines && last_line_width(full) <= width_px + kTolerance) return std::nullopt;

  const bool secret = spec.concealed;
  const uint8_t align = align_code(spec);
  uint64_t key = 0, identity = 0;
  if (!secret) {
    identity = identity_at(spec, scale);
    key = elision_key(identity, 1, max_lines, width_px, align);
    if (const text::ElisionEntry* hit = text.caches().find_elision(key))
      return Elided{hit->layout, {uint32_t(hit->prefix_end), uint32_t(hit->suffix_start)}};
  }
  const std::string_view content = spec.content;
  const auto length = uint32_t(content.size());
  const size_t last = std::min<size_t>(n, max_lines) - 1;
  const uint32_t region_start = std::min(full.lines[last].start, length);
  const uint32_t region_end = n <= max_lines ? length : std::min(full.lines[max_lines].end, length);
  const std::vector<uint32_t> bounds = cluster_bounds(content, region_start, region_end);

  const auto fits = [&](const text::TextLayout& c) {
    return c.lines.size() <= max_lines && last_line_width(c) <= width_px + kTolerance;
  };
  Elided result = most_that_fits(
      bounds.size() - 1,
      [&](size_t count) {
        const auto [p, s] = clamp_cut(content, bounds, region_start, count);
        return Elided{clamp_candidate(spec, p, s, text, scale, width_px, align), {p, s}};
      },
      fits);
  if (!secret) remember(text, key, result, identity, length);
  return result;
}

uint8_t align_code(const TextSpec& spec) {
  if (!spec.wrap) return text::kAlignStart;
  if (spec.align == TextAlign::Start) return text::kAlignStart;
  return spec.align == TextAlign::Centre ? text::kAlignCenter : text::kAlignEnd;
}

std::vector<float> block_indents(const TextSpec& spec, float scale) {
  std::vector<float> indents;
  if (std::none_of(spec.blocks.begin(), spec.blocks.end(),
                   [](const edit::Block& b) { return b.kind != edit::kParagraph; }))
    return indents;
  indents.reserve(spec.blocks.size());
  for (const edit::Block& b : spec.blocks)
    indents.push_back(std::round(b.indent_pt(spec.font.size) * scale));
  return indents;
}

std::optional<uint64_t> cached_identity(const TextSpec& spec, float scale) {
  if (spec.hash_cache.present != 1 ||
      std::bit_cast<uint32_t>(spec.hash_cache.width) != std::bit_cast<uint32_t>(scale))
    return std::nullopt;
  return spec.hash_cache.hash;
}

uint64_t identity_at(const TextSpec& spec, float scale) {
  if (const std::optional<uint64_t> cached = cached_identity(spec, scale)) return *cached;
  return text::hash::text_identity(spec.content, spec.spans, spec.font, scale, spec.input_secure,
                                   {});
}

void lay_out_text(text::TextSystem& text, Node& node, float width, float scale,
                  uint32_t max_lines) {
  if (!node.text) return;
  node.text_laid = {Node::kNotLaid, Node::kNotLaid};
  const TextSpec& spec = *node.text;
  const float width_px = width * scale;
  text::LayoutRequest request;
  request.identity = cached_identity(spec, scale);
  request.text = spec.content;
  request.spans = spec.spans;
  request.scale = scale;
  request.max_width = width_px;
  request.has_limit = true;
  request.font = &spec.font;
  request.wrap = spec.wrap;
  request.align = align_code(spec);
  request.layout_flag = spec.input_secure;
  request.cacheable = !spec.concealed;
  const std::vector<float> indents = block_indents(spec, scale);
  request.indents = indents;
  text::SharedLayout full = text.layout_cached(request);

  if (spec.truncate && full->width > width_px + kTolerance) {
    Elided e = truncated(text, spec, scale, width_px);
    node.text_layout = std::move(e.layout);
    node.elided = std::pair{e.cut.prefix_end, e.cut.suffix_start};
    return;
  }
  if (std::optional<Elided> e = clamp_lines(text, spec, max_lines, *full, scale, width_px)) {
    node.text_layout = std::move(e->layout);
    node.elided = std::pair{e->cut.prefix_end, e->cut.suffix_start};
    return;
  }
  node.text_layout = std::move(full);
  node.elided.reset();
}

void release_kept_layouts(std::span<Node> old, std::span<const Node> fresh,
                          const commit::LayoutStore& store, text::TextSystem& text,
                          std::span<const memo_reuse::ReusedSpan> moved) {
  struct Range {
    uint64_t first = 0, second = 0;
    bool moved = false;  // the old records are placeholders
  };
  std::vector<Range> ranges;
  ranges.reserve(moved.size());
  for (const memo_reuse::ReusedSpan& r : moved)
    ranges.push_back({r.old_start, r.len, (r.flags & commit::memo_reuse::kMovedOut) != 0});
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
    return std::pair(a.first, a.second) < std::pair(b.first, b.second);
  });

  size_t cursor = 0;
  for (size_t i = 0; i < old.size(); ++i) {
    while (cursor < ranges.size() && ranges[cursor].first + ranges[cursor].second <= i)
      ++cursor;
    if (cursor < ranges.size() && ranges[cursor].first <= i) {
      const size_t end = std::min<size_t>(ranges[cursor].first + ranges[cursor].second, old.size());
      // The placeholders of moved records hold no layout.
      if (!ranges[cursor].moved) {
        for (; i < end; ++i)
          old[i].text_layout.reset();
      }
      i = end - 1;
      continue;
    }
    Node& was = old[i];
    if (!was.text || store.index.empty()) continue;
    const commit::SlotId slot = store.slot_of(was.id, was.layout_slot);
    if (slot >= store.owners.size()) continue;
    const uint32_t at = store.owners[slot];
    if (at == commit::LayoutStore::kUnclaimed) continue;
    was.text_layout.reset();
    if (at >= fresh.size() || fresh[at].id != was.id || !fresh[at].text) continue;
    const TextSpec& before = *was.text;
    const TextSpec& now = *fresh[at].text;
    if (before.hash_cache.present != 1) continue;
    if (now.hash_cache.present == 1 && now.hash_cache.hash == before.hash_cache.hash &&
        std::bit_cast<uint32_t>(now.hash_cache.width) ==
            std::bit_cast<uint32_t>(before.hash_cache.width))
      continue;
    const std::string_view a = before.content, b = now.content;
    if (a == b) continue;
    size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k])
      ++k;
    size_t l = 0;
    while (l < a.size() - k && l < b.size() - k && a[a.size() - 1 - l] == b[b.size() - 1 - l])
      ++l;
    if (std::max(a.size(), b.size()) <= 2 * (k + l)) text.release(before.hash_cache.hash);
  }
}

}  // namespace quon::runtime::commit::text_layout

namespace quon::runtime::commit::text_layout {

namespace {

// Bullets a length-hiding secure field shows: twelve of three bytes.
constexpr size_t kHiddenLengthBytes = 36;
constexpr size_t kBulletBytes = 3;

}  // namespace

float scroll_to_caret(float caret_x, float previous_px, float layout_width, float scale,
                      float visible_px) {
  const float cw = std::round(1.5f * scale);
  float offset = caret_x - previous_px > visible_px - cw ? caret_x - visible_px + cw : previous_px;
  offset = std::min(offset, caret_x);
  const float limit = std::max(layout_width + cw - visible_px, 0.0f);
  return std::clamp(offset, 0.0f, limit);
}

size_t caret_offset(const edit::TextEdit& edit, size_t shown_length, bool hides_length) {
  size_t at;
  if (edit.preedit) {
    const size_t length = edit.preedit->text.size();
    const size_t cursor =
        edit.preedit->cursor ? std::min<size_t>(edit.preedit->cursor->first, length) : length;
    at = edit.range().first + cursor;
  } else if (edit.masked()) {
    if (hides_length) {
      at = edit.text.empty() ? 0 : kHiddenLengthBytes;
    } else {
      const size_t caret = edit.floor_boundary(edit.caret);
      size_t chars = 0;
      for (size_t i = 0; i < caret; ++i)
        chars += (uint8_t(edit.text[i]) & 0xC0) != 0x80 ? 1 : 0;
      at = chars * kBulletBytes;
    }
  } else {
    at = edit.floor_boundary(edit.caret);
  }
  return std::min(at, shown_length);
}

float single_line_offset(size_t caret, const text::TextLayout& layout, float previous_pt,
                         float scale, float visible_px) {
  const text::cursor::Cursor c = text::cursor::cursor_at_byte(layout, uint32_t(caret), false);
  const auto x = float(text::cursor::cursor_geometry(c, layout, 1.5 * scale).left);
  return scroll_to_caret(x, previous_pt * scale, layout.width, scale, visible_px);
}

float single_line_scroll(std::unordered_map<std::string, float>& scrolls, const std::string& key,
                         const edit::TextEdit& edit, size_t caret, const text::TextLayout& layout,
                         float scale, float visible_px) {
  if (!edit.focused) {
    scrolls.erase(key);
    return 0;
  }
  const auto it = scrolls.find(key);
  const float previous = it == scrolls.end() ? 0.0f : it->second;
  const float offset = single_line_offset(caret, layout, previous, scale, visible_px);
  scrolls[key] = offset / scale;
  return offset;
}

}  // namespace quon::runtime::commit::text_layout
