// Case transforms with their offset map, concealment, and the source and copy slices.
#include "quon/element/text_spec.h"

#include <algorithm>

#include "quon/text/case_map.h"

namespace quon::element {

using edit::zero_string;

namespace {

bool on_boundary(std::string_view s, uint32_t i) {
  return i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

std::optional<std::string_view> slice(std::string_view s, uint32_t start, uint32_t end) {
  if (start > end || end > s.size() || !on_boundary(s, start) || !on_boundary(s, end))
    return std::nullopt;
  return s.substr(start, end - start);
}

using Offsets = std::vector<std::pair<uint32_t, uint32_t>>;

// Shown offset of a source start: the last pair at or before it.
uint32_t map_start(const Offsets& map, uint32_t start) {
  auto it = std::upper_bound(map.begin(), map.end(), start,
                             [](uint32_t v, const auto& p) { return v < p.first; });
  return it == map.begin() ? 0 : std::prev(it)->second;
}

// Shown offset of a source end: the first pair at or after it.
uint32_t map_end(const Offsets& map, uint32_t end) {
  auto it = std::lower_bound(map.begin(), map.end(), end,
                             [](const auto& p, uint32_t v) { return p.first < v; });
  return it == map.end() ? map.back().second : it->second;
}

template <class T>
void remap(std::vector<T>& ranges, const Offsets& map) {
  for (T& r : ranges) {
    r.start = map_start(map, r.start);
    r.end = map_end(map, r.end);
  }
}

void sort_cuts(std::vector<uint32_t>& cuts) {
  if (cuts.size() <= 20) {
    for (size_t i = 1; i < cuts.size(); ++i)
      for (size_t j = i; j > 0 && cuts[j] < cuts[j - 1]; --j)
        std::swap(cuts[j], cuts[j - 1]);
  } else {
    std::sort(cuts.begin(), cuts.end());
  }
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
}

void split_at_rings(TextSpec& t) {
  std::vector<text::Span> out;
  out.reserve(t.spans.size());
  std::vector<uint32_t> cuts;
  for (const text::Span& s : t.spans) {
    cuts.assign({s.start, s.end});
    for (const text::TextRing& r : t.rings) {
      if (r.start > s.start && r.start < s.end) cuts.push_back(r.start);
      if (r.end > s.start && r.end < s.end) cuts.push_back(r.end);
    }
    sort_cuts(cuts);
    text_spec::split_at(s, cuts, out);
  }
  t.spans = std::move(out);
}

void zero_source(std::unique_ptr<SourceText>& s) {
  if (s) zero_string(s->source);
  s.reset();
}

}  // namespace

namespace text_spec {

void split_at(const text::Span& span, std::span<const uint32_t> cuts,
              std::vector<text::Span>& out) {
  for (size_t i = 1; i < cuts.size(); ++i) {
    text::Span piece = span;
    piece.start = cuts[i - 1];
    piece.end = cuts[i];
    out.push_back(std::move(piece));
  }
}

}  // namespace text_spec

TextSpec::TextSpec(const TextSpec& o)
    : hash_cache(o.hash_cache),
      font(o.font),
      content(o.content),
      spans(o.spans),
      links(o.links),
      on_link(o.on_link),
      on_link_secondary(o.on_link_secondary),
      excluded(o.excluded),
      rings(o.rings),
      strikes(o.strikes),
      highlights(o.highlights),
      blocks(o.blocks),
      block_values(o.block_values),
      pills(o.pills),
      rich_style(o.rich_style),
      color(o.color),
      layout_word(o.layout_word),
      live(o.live),
      hooks(o.hooks),
      tag(o.tag),
      tag_words(o.tag_words),
      source(o.source ? std::make_unique<SourceText>(*o.source) : nullptr),
      selection_color(o.selection_color),
      pill_style(o.pill_style),
      pill_tint(o.pill_tint),
      marker_color(o.marker_color),
      run_offset(o.run_offset),
      marks(o.marks),
      max_lines(o.max_lines),
      limit(o.limit),
      ratio(o.ratio),
      wrap(o.wrap),
      truncate(o.truncate),
      truncate_fade(o.truncate_fade),
      reserved(o.reserved),
      prepared(o.prepared),
      concealed(o.concealed),
      signature_flag(o.signature_flag),
      input_secure(o.input_secure),
      align(o.align),
      truncate_at(o.truncate_at),
      text_case(o.text_case),
      reveal(o.reveal) {}

TextSpec::~TextSpec() {
  if (!concealed) return;
  zero_string(content);
  zero_source(source);
}

void TextSpec::apply_case() {
  hash_cache.present = 0;
  if (concealed) {
    text_case = kNoCase;
    return;
  }
  if (!rings.empty()) split_at_rings(*this);
  if (text_case == kNoCase) return;

  std::string declared = std::move(content);
  text::CaseMapped mapped =
      text::map_case(declared, text_case == kUpper ? text::Case::Upper : text::Case::Lower);
  const Offsets& map = mapped.offsets;
  remap(spans, map);
  remap(links, map);
  remap(excluded, map);
  remap(rings, map);
  remap(strikes, map);
  remap(highlights, map);
  content = std::move(mapped.text);
  source = std::make_unique<SourceText>(SourceText{std::move(declared), std::move(mapped.offsets)});
}

void TextSpec::conceal() {
  if (!concealed) return;
  signature_flag = 0;
  hash_cache.present = 0;
  const bool had_text = !content.empty();
  zero_string(content);
  content.shrink_to_fit();
  if (had_text) content.assign(kConcealMask);
  zero_source(source);
  text_case = kNoCase;
  spans.clear();
  links.clear();
  excluded.clear();
  rings.clear();
  strikes.clear();
  blocks.clear();
  block_values.clear();
  pills.clear();
  wrap = false;
  input_secure = 0;
  layout_word = 0;
}

void TextSpec::replace_content(std::string text) {
  zero_string(content);
  content = std::move(text);
  hash_cache.present = 0;
}

std::string_view TextSpec::source_text() const {
  return source ? std::string_view(source->source) : std::string_view(content);
}

std::optional<std::string_view> TextSpec::source_slice(uint32_t start, uint32_t end) const {
  if (!source) return slice(content, start, end);
  const Offsets& map = source->offsets;
  const uint32_t length = uint32_t(source->source.size());
  // Shown offsets are non-decreasing, so both ends are binary searches.
  auto last = std::upper_bound(map.begin(), map.end(), start,
                               [](uint32_t v, const auto& p) { return v < p.second; });
  const uint32_t s = last == map.begin() ? length : std::prev(last)->first;
  auto first = std::lower_bound(map.begin(), map.end(), end,
                                [](const auto& p, uint32_t v) { return p.second < v; });
  const uint32_t e = first == map.end() ? length : first->first;
  return slice(source->source, s, e);
}

std::optional<std::string> TextSpec::copy_slice(uint32_t start, uint32_t end) const {
  if (concealed) return std::nullopt;
  std::string out;
  uint32_t cursor = start;
  for (const ByteRange& r : excluded) {
    if (!(r.end > start && r.start < end)) continue;
    if (cursor < r.start) {
      auto piece = source_slice(cursor, r.start);
      if (!piece) return std::nullopt;
      out.append(*piece);
    }
    cursor = std::max(cursor, r.end);
  }
  if (cursor < end) {
    auto piece = source_slice(cursor, end);
    if (!piece) return std::nullopt;
    out.append(*piece);
  }
  return out;
}

}  // namespace quon::element
