// A node's selected range and the rectangles of a selected range.
#include "quon/runtime/selection/selectable.h"

#include <algorithm>

#include "quon/runtime/paint/paint_helpers.h"
#include "quon/text/cursor.h"

namespace quon::runtime::selection::selectable {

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

namespace {

struct Band {
  float x, y, w, h;
  float right() const { return x + w; }
  float bottom() const { return y + h; }
};

Band band_of(const display::Instance& in) {
  return {in.rect[0], in.rect[1], in.rect[2], in.rect[3]};
}

bool plain(const display::Instance& in) {
  return in.params[1] == 0;
}

float overlap(const Band& a, const Band& b) {
  return std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
}

// The highlight's line boxes as paint rectangles, with the record every highlight shares.
struct Highlight {
  std::vector<Band> boxes;
  display::Instance proto;
};

Highlight highlight_of(const text::TextLayout& layout, uint32_t start, uint32_t end,
                       std::array<float, 2> origin, const std::array<float, 4>& fill,
                       const std::array<float, 4>& clip, const std::array<float, 4>& fade, float s,
                       float rho) {
  Highlight h;
  for (const auto& b : text::cursor::range_boxes(layout, start, end, true)) {
    h.boxes.push_back({float(s * b.left + origin[0]), float(s * b.top + origin[1]),
                       float(s * (b.right - b.left)), float(s * (b.bottom - b.top))});
  }
  h.proto = paint::paint_helpers::rect_inst({0, 0, 0, 0}, fill, clip, fade, 2 * rho * s);
  return h;
}

display::Instance at(const display::Instance& proto, const Band& b) {
  display::Instance in = proto;
  in.rect = {b.x, b.y, b.w, b.h};
  return in;
}

}  // namespace

void push_selection(std::vector<display::Instance>& list, const text::TextLayout& layout,
                    uint32_t start, uint32_t end, std::array<float, 2> origin,
                    const std::array<float, 4>& fill, const std::array<float, 4>& clip,
                    const std::array<float, 4>& fade, float s, float rho) {
  const Highlight h = highlight_of(layout, start, end, origin, fill, clip, fade, s, rho);
  const float reach = 40 * rho * s;
  for (const Band& B : h.boxes) {
    const size_t first = list.size() > kLookBack ? list.size() - kLookBack : 0;
    // Same band: the newest plain record of this highlight ending just left of the box on its
    // line; whether a differently filled record was painted over it since.
    std::optional<size_t> same;
    bool covered = false;
    for (size_t i = list.size(); i-- > first;) {
      const display::Instance& I = list[i];
      if (!plain(I)) continue;
      if (I.fill != fill) {
        if (I.fill[3] > 0) covered = true;
        continue;
      }
      if (I.clip != h.proto.clip || I.radii != h.proto.radii) continue;
      const Band b = band_of(I);
      const float gap = B.x - b.right();
      if (gap >= -1 && gap <= reach && overlap(b, B) > 0.6f * std::min(B.h, b.h)) {
        same = i;
        break;
      }
    }
    if (same) {
      const Band b = band_of(list[*same]);
      const float top = std::min(b.y, B.y), bottom = std::max(b.bottom(), B.bottom());
      if (!covered) {
        list[*same].rect = {b.x, top, std::max(b.right(), B.right()) - b.x, bottom - top};
      } else {
        // Continue the band without painting over what came in between.
        const float x = std::min(b.right(), B.x);
        list.push_back(at(h.proto, {x, top, B.right() - x, bottom - top}));
      }
      continue;
    }
    // An inline box with its own background where the selection starts is covered whole.
    std::optional<Band> inline_box;
    for (size_t i = list.size(); i-- > first;) {
      const display::Instance& J = list[i];
      if (!plain(J) || J.fill == fill || !(J.fill[3] > 0)) continue;
      const Band b = band_of(J);
      if (B.x - reach <= b.x && b.x < B.x && b.right() > B.x && b.h <= 1.8f * B.h &&
          overlap(b, B) > 0.6f * B.h) {
        inline_box = b;
        break;
      }
    }
    if (inline_box) {
      const float top = std::min(inline_box->y, B.y);
      const float bottom = std::max(inline_box->bottom(), B.bottom());
      list.push_back(at(h.proto, {inline_box->x, top, B.right() - inline_box->x, bottom - top}));
      continue;
    }
    list.push_back(at(h.proto, B));
  }
}

void push_field_selection(std::vector<display::Instance>& list, const text::TextLayout& layout,
                          uint32_t start, uint32_t end, std::array<float, 2> origin,
                          const std::array<float, 4>& fill, const std::array<float, 4>& clip,
                          const std::array<float, 4>& fade, float s, float rho) {
  const Highlight h = highlight_of(layout, start, end, origin, fill, clip, fade, s, rho);
  for (const Band& B : h.boxes)
    list.push_back(at(h.proto, B));
}

}  // namespace quon::runtime::selection::selectable
