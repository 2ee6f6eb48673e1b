// Ranges through an elision cut.
#include "quon/runtime/paint/elision.h"

namespace quon::runtime::paint::elision {

namespace {

uint32_t moved(Cut cut, uint32_t at) {
  return uint32_t(int64_t(at) + int64_t(cut.first) + 3 - int64_t(cut.second));
}

template <class T>
std::vector<T> map_list(Cut cut, std::span<const T> in) {
  std::vector<T> out;
  out.reserve(in.size());
  for (const T& e : in) {
    const auto r = map_range(cut, {e.start, e.end});
    if (!r) continue;
    T copy = e;
    copy.start = r->first;
    copy.end = r->second;
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace

std::optional<Range> map_range(Cut cut, Range r) {
  const auto [s, e] = cut;
  const auto [a, b] = r;
  Range out;
  if (b <= s) {
    out = r;
  } else if (a >= e) {
    out = {moved(cut, a), moved(cut, b)};
  } else if (a <= s && b > e) {
    out = {a, moved(cut, b)};
  } else if (a < s && b <= e) {
    out = {a, s + 3};
  } else if (a > s && b > e) {
    out = {s + 3, moved(cut, b)};
  } else {
    return std::nullopt;
  }
  if (out.first >= out.second) return std::nullopt;
  return out;
}

std::vector<text::TextHighlight> map_highlights(Cut cut, std::span<const text::TextHighlight> in) {
  return map_list(cut, in);
}
std::vector<text::Strike> map_strikes(Cut cut, std::span<const text::Strike> in) {
  return map_list(cut, in);
}
std::vector<text::TextRing> map_rings(Cut cut, std::span<const text::TextRing> in) {
  return map_list(cut, in);
}

uint32_t shown_length(Cut cut, uint32_t length) {
  if (length <= cut.first) return length;
  if (length < cut.second) return cut.first + 3;
  return moved(cut, length);
}

Range map_selection(Cut cut, Range r) {
  const auto [s, e] = cut;
  const uint32_t a = r.first <= s ? r.first : r.first < e ? s : moved(cut, r.first);
  const uint32_t b = r.second <= s ? r.second : r.second < e ? s + 3 : moved(cut, r.second);
  return {a, b};
}

}  // namespace quon::runtime::paint::elision
