// Selection units: the character, word or line around an offset, how a drag grows the unit it
// started on, and the character boundary below an offset.
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>

#include "quon/runtime/selection/selectable.h"

namespace quon::runtime::selection::selectable {

namespace {

bool continuation(std::string_view text, uint32_t at) {
  return at < text.size() && (uint8_t(text[at]) & 0xC0) == 0x80;
}

uint32_t previous_char(std::string_view text, uint32_t at) {
  if (at == 0) return 0;
  --at;
  while (at > 0 && continuation(text, at))
    --at;
  return at;
}

Range line_at(std::string_view text, uint32_t n) {
  const size_t before = n == 0 ? std::string_view::npos : text.rfind('\n', n - 1);
  const uint32_t start = before == std::string_view::npos ? 0 : uint32_t(before + 1);
  const size_t after = text.find('\n', n);
  // The line feed ending the line belongs to it.
  return {start, after == std::string_view::npos ? uint32_t(text.size()) : uint32_t(after + 1)};
}

// Where a word hit at `n` is looked for: a hit on a line break takes the word before it, and a
// carriage return with its line feed is one break.
uint32_t reference(std::string_view text, uint32_t n) {
  if (text[n] != '\n' && text[n] != '\r') return n;
  if (n > 0 && text[n - 1] == '\n') return n;
  const uint32_t m = previous_char(text, n);
  if (m == 0) return 0;
  if (text[m] != '\r') return m;
  return text[m - 1] != '\n' ? previous_char(text, m) : m;
}

Range word_at(std::string_view text, uint32_t p) {
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
  UBreakIterator* it = ubrk_open(UBRK_WORD, "", nullptr, 0, &status);
  if (U_SUCCESS(status)) ubrk_setUText(it, ut, &status);
  Range r{p, p};
  if (U_SUCCESS(status)) {
    // The segment holding p: the first whose end lies past it.
    const int32_t end = ubrk_following(it, int32_t(p));
    const int32_t start = end == UBRK_DONE ? UBRK_DONE : ubrk_preceding(it, end);
    if (end != UBRK_DONE && start != UBRK_DONE) r = {uint32_t(start), uint32_t(end)};
  }
  if (it) ubrk_close(it);
  if (ut) utext_close(ut);
  return r;
}

}  // namespace

uint32_t floor_boundary(std::string_view text, uint64_t offset) {
  if (offset >= text.size()) return uint32_t(text.size());
  uint32_t n = uint32_t(offset);
  for (int back = 0; back < 3 && n > 0 && continuation(text, n); ++back)
    --n;
  return n;
}

Range unit_at(std::string_view text, uint64_t offset, uint8_t granularity) {
  const uint32_t L = uint32_t(text.size());
  uint32_t n = floor_boundary(text, offset);
  // A hit at the very end takes the last character's unit.
  if (granularity != 0 && n > 0 && n == L) n = previous_char(text, n);
  if (granularity == 0) return {n, n};
  if (granularity >= 2) return line_at(text, n);
  if (L == 0) return {0, 0};
  return word_at(text, reference(text, n));
}

std::pair<uint64_t, uint64_t> extend(std::pair<uint64_t, uint64_t> anchor,
                                     std::pair<uint64_t, uint64_t> hit) {
  if (hit.first < anchor.first) return {anchor.second, hit.first};
  return {anchor.first, std::max(hit.second, anchor.second)};
}

}  // namespace quon::runtime::selection::selectable
