// A node's selected range and the rectangles of a selected range.
#include "quon/runtime/selection/selectable.h"

#include <algorithm>

#include "quon/runtime/paint/paint_helpers.h"
#include "quon/text/cursor.h"

namespace quon::runtime::selectable {

namespace {

// The path up to the end of its last keyed segment, and what follows (empty or "/#..."); no
// head when no segment is keyed.
struct Split {
  std::optional<std::string_view> head;
  std::string_view tail;
};

Split split_at_last_keyed(std::string_view p) {
  size_t seg_end = p.size();
  for (size_t i = p.size(); i-- > 0;) {
    if (p[i] != '/') continue;
    if (i + 1 < p.size() && p[i + 1] != '#') return {p.substr(0, seg_end), p.substr(seg_end)};
    if (i + 1 == p.size()) return {p.substr(0, seg_end), p.substr(seg_end)};  // empty segment
    seg_end = i;
  }
  if (!p.starts_with('#')) return {p.substr(0, seg_end), p.substr(seg_end)};
  return {};
}

}  // namespace

bool same_keyed_path(std::string_view a, std::string_view b) {
  const Split x = split_at_last_keyed(a), y = split_at_last_keyed(b);
  if (!x.head || !y.head || x.tail != y.tail) return false;
  std::string_view p = *x.head, q = *y.head;
  // Walks both heads a keyed segment at a time.
  auto next = [](std::string_view& s, std::string_view& seg) {
    while (true) {
      if (s.data() == nullptr) return false;
      const size_t cut = s.find('/');
      seg = s.substr(0, cut);
      s = cut == std::string_view::npos ? std::string_view() : s.substr(cut + 1);
      if (!seg.starts_with('#')) return true;
    }
  };
  std::string_view sp, sq;
  while (true) {
    const bool hp = next(p, sp), hq = next(q, sq);
    if (hp != hq) return false;
    if (!hp) return true;
    if (sp != sq) return false;
  }
}

bool kept(std::string_view old_text, std::string_view new_text, uint64_t k) {
  if (k == 0) return new_text.starts_with(old_text);
  auto boundary = [k](std::string_view t) {
    return k == t.size() || (k < t.size() && (uint8_t(t[k]) & 0xC0) != 0x80);
  };
  return boundary(old_text) && boundary(new_text) && new_text.substr(0, k) == old_text.substr(0, k);
}

std::pair<uint64_t, uint64_t> trim_uncopied(std::span<const element::ByteRange> uncopied,
                                            uint64_t start, uint64_t end) {
  uint64_t a = start, b = end;
  while (a < end) {
    const auto r = std::find_if(uncopied.begin(), uncopied.end(), [a](const element::ByteRange& u) {
      return u.start <= a && a < u.end;
    });
    if (r == uncopied.end()) break;
    a = std::min<uint64_t>(end, r->end);
    if (r->end >= end) break;
  }
  while (a < b) {
    const auto r = std::find_if(uncopied.begin(), uncopied.end(), [b](const element::ByteRange& u) {
      return u.start < b && b <= u.end;
    });
    if (r == uncopied.end()) break;
    b = std::max<uint64_t>(a, r->start);
    if (r->start <= a) break;
  }
  if (a < b) return {a, b};
  return {start, end};
}

std::optional<Range> range_in(Ranges ranges, NodeId node) {
  for (const auto& [id, r] : ranges) {
    if (id == node) return r;
  }
  return std::nullopt;
}

void push_selection(std::vector<display::Instance>& list, const text::TextLayout& layout,
                    uint32_t start, uint32_t end, std::array<float, 2> origin, float scale,
                    const std::array<float, 4>& colour, const std::array<float, 4>& clip,
                    const std::array<float, 4>& fade_widths, float) {
  if (start >= end || colour[3] <= 0.0005f) return;
  for (const auto& b : text::cursor::range_boxes(layout, start, end, true)) {
    const float x = origin[0] + scale * float(b.left), y = origin[1] + scale * float(b.top);
    const float w = scale * float(b.right - b.left), h = scale * float(b.bottom - b.top);
    if (w <= 0 || h <= 0) continue;
    list.push_back(paint::paint_helpers::rect_inst({x, y, w, h}, colour, clip, fade_widths, 0));
  }
}

void push_field_selection(std::vector<display::Instance>& list, const text::TextLayout& layout,
                          std::span<const Range> ranges, std::array<float, 2> origin,
                          const std::array<float, 4>& colour, const std::array<float, 4>& clip,
                          const std::array<float, 4>& fade_widths, float scale, float P) {
  for (const Range& r : ranges)
    push_selection(list, layout, r.first, r.second, origin, scale, colour, clip, fade_widths, P);
}

}  // namespace quon::runtime::selectable
