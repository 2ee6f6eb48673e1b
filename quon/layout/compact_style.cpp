// Packing and unpacking of compact layout styles, their setters and equality.
#include "quon/layout/compact_style.h"

#include <bit>

#include "base/fatal.h"

namespace quon::layout {

using engine::Align;
using engine::Alignment;
using engine::Dimension;
using engine::Display;
using engine::LengthPercentage;
using engine::LengthPercentageAuto;
using engine::OverflowPosition;
using engine::Position;
using engine::Style;

uint16_t f32_upper_half(float v) {
  return uint16_t(std::bit_cast<uint32_t>(v) >> 16);
}
bool f32_exact_in_half(float v) {
  return (std::bit_cast<uint32_t>(v) & 0xFFFF) == 0;
}
float f32_from_half(uint16_t h) {
  return std::bit_cast<float>(uint32_t(h) << 16);
}

namespace {

constexpr uint8_t kColGapPercent = 1 << 5, kRowGapPercent = 1 << 6, kZeroBasis = 1 << 7;
constexpr uint16_t kPadPercentBit[4] = {1 << 12, 1 << 13, 1 << 14, 1 << 15};  // l, r, t, b

bool is_zero_points(LengthPercentageAuto l) {
  return l.kind == LengthPercentageAuto::Kind::Points && l.value == 0.0f;
}
bool is_zero_points(LengthPercentage l) {
  return l.kind == LengthPercentage::Kind::Points && l.value == 0.0f;
}
bool is_positive_zero_points(Dimension d) {
  return d.kind == Dimension::Kind::Points && std::bit_cast<uint32_t>(d.value) == 0;
}

// Sizes of the four inline kinds; min-content needs the full style.
bool inline_kind(Dimension d) {
  return d.kind != Dimension::Kind::MinContent;
}
uint16_t kind_of(Dimension d) {
  switch (d.kind) {
    case Dimension::Kind::Points:
      return CompactStyle::kPoints;
    case Dimension::Kind::Percent:
      return CompactStyle::kPercent;
    case Dimension::Kind::Auto:
      return CompactStyle::kAuto;
    default:
      return CompactStyle::kKeyword;
  }
}
Dimension dimension_of(uint16_t kind, float v) {
  switch (kind) {
    case CompactStyle::kPoints:
      return Dimension::points(v);
    case CompactStyle::kPercent:
      return Dimension::percent(v);
    case CompactStyle::kAuto:
      return Dimension::auto_();
    default:
      return Dimension::max_content();
  }
}

uint8_t pack_align(Alignment a) {
  return uint8_t((uint8_t(a.keyword) & 0x0F) | (uint8_t(a.overflow) << 4));
}
Alignment unpack_align(uint8_t b) {
  uint8_t kw = b & 0x0F;
  uint8_t ov = (b >> 4) & 0x03;
  Alignment a;
  a.keyword = Align(kw > 9 ? 9 : kw);
  a.overflow = ov == 0   ? OverflowPosition::None
               : ov == 1 ? OverflowPosition::Safe
                         : OverflowPosition::Unsafe;
  return a;
}

uint8_t display_code_of(Display d) {
  switch (d) {
    case Display::Block:
      return 1;
    case Display::FlowRoot:
      return 3;
    case Display::Flex:
      return 0;
    case Display::Grid:
      return 2;
    default:
      return 4;
  }
}
Display display_of(uint8_t code) {
  switch (code) {
    case 0:
      return Display::Flex;
    case 1:
      return Display::Block;
    case 2:
      return Display::Grid;
    case 3:
      return Display::FlowRoot;
    default:
      return Display::None;
  }
}

// Whether a full style fits the inline fields (otherwise it keeps a cold part).
bool representable(const Style& s) {
  const Style d;
  if (s.display == Display::Grid || s.aspect_ratio) return false;
  for (auto m : {s.margin.left, s.margin.right, s.margin.top, s.margin.bottom})
    if (!is_zero_points(m)) return false;
  for (auto i : {s.inset.left, s.inset.right, s.inset.top, s.inset.bottom})
    if (!i.is_auto()) return false;
  for (auto b : {s.border.left, s.border.right, s.border.top, s.border.bottom})
    if (!is_zero_points(b)) return false;
  if (s.box_sizing == engine::BoxSizing::ContentBox) return false;
  for (auto d : {s.size.width, s.size.height, s.min_size.width, s.min_size.height, s.max_size.width,
                 s.max_size.height})
    if (!inline_kind(d)) return false;
  if (s.scrollbar_width != 0.0f || s.justify_self || !(s.justify_items == d.justify_items))
    return false;
  if (!s.has_default_grid()) return false;
  if (!f32_exact_in_half(s.flex_grow) || !f32_exact_in_half(s.flex_shrink)) return false;
  if (!f32_exact_in_half(s.gap.width.value) || !f32_exact_in_half(s.gap.height.value)) return false;
  if (!(s.flex_basis.kind == Dimension::Kind::Auto || is_positive_zero_points(s.flex_basis)))
    return false;
  // Keywords beyond the four inline bits (baseline) need the full style.
  for (auto a : {s.align_items, s.justify_content, s.align_content})
    if (uint8_t(a.keyword) > 9) return false;
  if (s.align_self && uint8_t(s.align_self->keyword) > 9) return false;
  return true;
}

// Writes every inline field from a full style (gaps, grow and shrink 0 when not exact).
void encode(const Style& s, CompactStyle& c) {
  const Dimension* dims[6] = {&s.size.width,      &s.size.height,    &s.min_size.width,
                              &s.min_size.height, &s.max_size.width, &s.max_size.height};
  float* nums[6] = {&c.width, &c.height, &c.min_width, &c.min_height, &c.max_width, &c.max_height};
  uint16_t kinds = 0;
  for (int i = 0; i < 6; ++i) {
    *nums[i] = dims[i]->value;
    kinds |= uint16_t(kind_of(*dims[i]) << (2 * i));
  }
  const LengthPercentage* pads[4] = {&s.padding.left, &s.padding.right, &s.padding.top,
                                     &s.padding.bottom};
  float* pnums[4] = {&c.pad_left, &c.pad_right, &c.pad_top, &c.pad_bottom};
  for (int i = 0; i < 4; ++i) {
    *pnums[i] = pads[i]->value;
    if (pads[i]->kind == LengthPercentage::Kind::Percent) kinds |= kPadPercentBit[i];
  }
  c.kinds = kinds;
  auto half = [](float v) { return f32_exact_in_half(v) ? f32_upper_half(v) : uint16_t(0); };
  c.gap_width = half(s.gap.width.value);
  c.gap_height = half(s.gap.height.value);
  c.grow = half(s.flex_grow);
  c.shrink = half(s.flex_shrink);
  uint8_t flags = display_code_of(s.display);
  uint8_t pos = uint8_t(s.position) > 2 ? 3 : uint8_t(s.position);
  flags |= uint8_t(pos << 3);
  if (s.gap.width.kind == LengthPercentage::Kind::Percent) flags |= kColGapPercent;
  if (s.gap.height.kind == LengthPercentage::Kind::Percent) flags |= kRowGapPercent;
  if (is_positive_zero_points(s.flex_basis)) flags |= kZeroBasis;
  c.flags = flags;
  c.flow = uint8_t(uint8_t(s.flex_direction) | (uint8_t(s.flex_wrap) << 2) |
                   (uint8_t(s.overflow_x) << 4) | (uint8_t(s.overflow_y) << 6));
  c.align_items = pack_align(s.align_items);
  c.align_self = s.align_self ? pack_align(*s.align_self) : CompactStyle::kAlignUnset;
  c.justify_content = pack_align(s.justify_content);
  c.align_content = pack_align(s.align_content);
}

}  // namespace

CompactStyle CompactStyle::engine_default() {
  CompactStyle c;
  c.shrink = 0x3F80;
  c.flags = 0x00;
  return c;
}

CompactStyle& CompactStyle::operator=(const CompactStyle& o) {
  if (this == &o) return *this;
  width = o.width, height = o.height, min_width = o.min_width, min_height = o.min_height;
  max_width = o.max_width, max_height = o.max_height;
  pad_left = o.pad_left, pad_right = o.pad_right, pad_top = o.pad_top, pad_bottom = o.pad_bottom;
  cold = o.cold ? std::make_unique<Style>(*o.cold) : nullptr;
  gap_width = o.gap_width, gap_height = o.gap_height, grow = o.grow, shrink = o.shrink;
  kinds = o.kinds, flow = o.flow, flags = o.flags;
  align_items = o.align_items, align_self = o.align_self;
  justify_content = o.justify_content, align_content = o.align_content;
  return *this;
}

CompactStyle CompactStyle::clone_cold() const {
  return CompactStyle(*this);
}

CompactStyle CompactStyle::from_style(Style style) {
  CompactStyle c;
  encode(style, c);
  if (!representable(style)) c.cold = std::make_unique<Style>(std::move(style));
  return c;
}

Style CompactStyle::to_style() const {
  if (cold) return *cold;
  Style s;
  const float nums[6] = {width, height, min_width, min_height, max_width, max_height};
  Dimension* dims[6] = {&s.size.width,      &s.size.height,    &s.min_size.width,
                        &s.min_size.height, &s.max_size.width, &s.max_size.height};
  for (int i = 0; i < 6; ++i)
    *dims[i] = dimension_of((kinds >> (2 * i)) & 3, nums[i]);
  const float pads[4] = {pad_left, pad_right, pad_top, pad_bottom};
  LengthPercentage* pp[4] = {&s.padding.left, &s.padding.right, &s.padding.top, &s.padding.bottom};
  for (int i = 0; i < 4; ++i)
    *pp[i] = (kinds & kPadPercentBit[i]) ? LengthPercentage::percent(pads[i])
                                         : LengthPercentage::points(pads[i]);
  float gw = f32_from_half(gap_width), gh = f32_from_half(gap_height);
  s.gap.width =
      (flags & kColGapPercent) ? LengthPercentage::percent(gw) : LengthPercentage::points(gw);
  s.gap.height =
      (flags & kRowGapPercent) ? LengthPercentage::percent(gh) : LengthPercentage::points(gh);
  s.flex_grow = f32_from_half(grow);
  s.flex_shrink = f32_from_half(shrink);
  s.flex_basis = (flags & kZeroBasis) ? Dimension::points(0) : Dimension::auto_();
  s.display = display_of(flags & 0x07);
  uint8_t pos = (flags >> 3) & 0x03;
  s.position = pos == 1 ? Position::Relative : pos == 2 ? Position::Absolute : Position::Static;
  s.align_items = unpack_align(align_items);
  if (align_self != kAlignUnset) s.align_self = unpack_align(align_self);
  s.justify_content = unpack_align(justify_content);
  s.align_content = unpack_align(align_content);
  s.flex_direction = engine::FlexDirection(flow & 0x03);
  uint8_t wrap = (flow >> 2) & 0x03;
  s.flex_wrap = engine::FlexWrap(wrap > 2 ? 2 : wrap);
  s.overflow_x = engine::Overflow((flow >> 4) & 0x03);
  s.overflow_y = engine::Overflow((flow >> 6) & 0x03);
  return s;
}

Display CompactStyle::display() const {
  return cold ? cold->display : display_of(flags & 0x07);
}

bool CompactStyle::inline_equal(const CompactStyle& o) const {
  return width == o.width && height == o.height && min_width == o.min_width &&
         min_height == o.min_height && max_width == o.max_width && max_height == o.max_height &&
         pad_left == o.pad_left && pad_right == o.pad_right && pad_top == o.pad_top &&
         pad_bottom == o.pad_bottom && gap_width == o.gap_width && gap_height == o.gap_height &&
         grow == o.grow && shrink == o.shrink && kinds == o.kinds && flow == o.flow &&
         flags == o.flags && align_items == o.align_items && align_self == o.align_self &&
         justify_content == o.justify_content && align_content == o.align_content;
}

bool CompactStyle::eq_cold(const CompactStyle& a, const CompactStyle& b) {
  if (!a.cold && !b.cold) base::fatal("quon: CompactStyle::eq_cold needs a cold part");
  if (a.cold && b.cold) return *a.cold == *b.cold;
  const CompactStyle& with = a.cold ? a : b;
  const CompactStyle& without = a.cold ? b : a;
  if (!representable(*with.cold)) return false;
  CompactStyle enc;
  encode(*with.cold, enc);
  // Grow and shrink compare as the f32 values their halves give.
  return enc.width == without.width && enc.height == without.height &&
         enc.min_width == without.min_width && enc.min_height == without.min_height &&
         enc.max_width == without.max_width && enc.max_height == without.max_height &&
         enc.pad_left == without.pad_left && enc.pad_right == without.pad_right &&
         enc.pad_top == without.pad_top && enc.pad_bottom == without.pad_bottom &&
         f32_from_half(enc.gap_width) == f32_from_half(without.gap_width) &&
         f32_from_half(enc.gap_height) == f32_from_half(without.gap_height) &&
         f32_from_half(enc.grow) == f32_from_half(without.grow) &&
         f32_from_half(enc.shrink) == f32_from_half(without.shrink) && enc.kinds == without.kinds &&
         enc.flow == without.flow && enc.flags == without.flags &&
         enc.align_items == without.align_items && enc.align_self == without.align_self &&
         enc.justify_content == without.justify_content &&
         enc.align_content == without.align_content;
}

bool CompactStyle::operator==(const CompactStyle& o) const {
  if (!cold && !o.cold) return inline_equal(o);
  return eq_cold(*this, o);
}

void CompactStyle::modify_cold(const std::function<void(Style&)>& change) {
  Style full = cold ? std::move(*cold) : to_style();
  change(full);
  *this = from_style(std::move(full));
}

void CompactStyle::set_size_inline(int index, Dimension v) {
  float* nums[6] = {&width, &height, &min_width, &min_height, &max_width, &max_height};
  *nums[index] = v.value;
  kinds = uint16_t((kinds & ~(3u << (2 * index))) | (kind_of(v) << (2 * index)));
}

void CompactStyle::set_width(Dimension v) {
  if (!cold && inline_kind(v)) return set_size_inline(0, v);
  modify_cold([&](Style& s) { s.size.width = v; });
}
void CompactStyle::set_height(Dimension v) {
  if (!cold && inline_kind(v)) return set_size_inline(1, v);
  modify_cold([&](Style& s) { s.size.height = v; });
}
void CompactStyle::set_min_width(Dimension v) {
  if (!cold && inline_kind(v)) return set_size_inline(2, v);
  modify_cold([&](Style& s) { s.min_size.width = v; });
}
void CompactStyle::set_min_height(Dimension v) {
  if (!cold && inline_kind(v)) return set_size_inline(3, v);
  modify_cold([&](Style& s) { s.min_size.height = v; });
}
void CompactStyle::set_max_width(Dimension v) {
  if (!cold && inline_kind(v)) return set_size_inline(4, v);
  modify_cold([&](Style& s) { s.max_size.width = v; });
}
void CompactStyle::set_max_height(Dimension v) {
  if (!cold && inline_kind(v)) return set_size_inline(5, v);
  modify_cold([&](Style& s) { s.max_size.height = v; });
}

void CompactStyle::set_pad_left(float v) {
  if (!cold) {
    pad_left = v;
    kinds &= uint16_t(~kPadPercentBit[0]);
    return;
  }
  modify_cold([&](Style& s) { s.padding.left = LengthPercentage::points(v); });
}
void CompactStyle::set_pad_right(float v) {
  if (!cold) {
    pad_right = v;
    kinds &= uint16_t(~kPadPercentBit[1]);
    return;
  }
  modify_cold([&](Style& s) { s.padding.right = LengthPercentage::points(v); });
}
void CompactStyle::set_pad_top(float v) {
  if (!cold) {
    pad_top = v;
    kinds &= uint16_t(~kPadPercentBit[2]);
    return;
  }
  modify_cold([&](Style& s) { s.padding.top = LengthPercentage::points(v); });
}
void CompactStyle::set_pad_bottom(float v) {
  if (!cold) {
    pad_bottom = v;
    kinds &= uint16_t(~kPadPercentBit[3]);
    return;
  }
  modify_cold([&](Style& s) { s.padding.bottom = LengthPercentage::points(v); });
}
void CompactStyle::set_padding_all(LengthPercentage v) {
  if (!cold) {
    pad_left = pad_right = pad_top = pad_bottom = v.value;
    uint16_t bits = kPadPercentBit[0] | kPadPercentBit[1] | kPadPercentBit[2] | kPadPercentBit[3];
    if (v.kind == LengthPercentage::Kind::Percent)
      kinds |= bits;
    else
      kinds &= uint16_t(~bits);
    return;
  }
  modify_cold([&](Style& s) { s.padding = {v, v, v, v}; });
}

void CompactStyle::set_margin_left(float v) {
  if (!cold && v == 0.0f) return;
  modify_cold([&](Style& s) { s.margin.left = LengthPercentageAuto::points(v); });
}
void CompactStyle::set_margin_right(float v) {
  if (!cold && v == 0.0f) return;
  modify_cold([&](Style& s) { s.margin.right = LengthPercentageAuto::points(v); });
}
void CompactStyle::set_margin_top(float v) {
  if (!cold && v == 0.0f) return;
  modify_cold([&](Style& s) { s.margin.top = LengthPercentageAuto::points(v); });
}
void CompactStyle::set_margin_bottom(float v) {
  if (!cold && v == 0.0f) return;
  modify_cold([&](Style& s) { s.margin.bottom = LengthPercentageAuto::points(v); });
}
void CompactStyle::set_margin_x(LengthPercentageAuto v) {
  if (!cold && is_zero_points(v)) return;
  modify_cold([&](Style& s) { s.margin.left = s.margin.right = v; });
}
void CompactStyle::set_margin_y(LengthPercentageAuto v) {
  if (!cold && is_zero_points(v)) return;
  modify_cold([&](Style& s) { s.margin.top = s.margin.bottom = v; });
}

void CompactStyle::set_gap(float column_gap, float row_gap) {
  if (!cold && f32_exact_in_half(column_gap) && f32_exact_in_half(row_gap)) {
    gap_width = f32_upper_half(column_gap);
    gap_height = f32_upper_half(row_gap);
    flags &= uint8_t(~(kColGapPercent | kRowGapPercent));
    return;
  }
  modify_cold([&](Style& s) {
    s.gap.width = LengthPercentage::points(column_gap);
    s.gap.height = LengthPercentage::points(row_gap);
  });
}

void CompactStyle::set_grow(float g) {
  if (!cold && f32_exact_in_half(g)) {
    grow = f32_upper_half(g);
    shrink = f32_upper_half(1.0f);
    flags |= kZeroBasis;
    return;
  }
  modify_cold([&](Style& s) {
    s.flex_grow = g;
    s.flex_shrink = 1.0f;
    s.flex_basis = Dimension::points(0);
  });
}

void CompactStyle::set_flex_shrink(float v) {
  if (!cold && f32_exact_in_half(v)) {
    shrink = f32_upper_half(v);
    return;
  }
  modify_cold([&](Style& s) { s.flex_shrink = v; });
}

void CompactStyle::set_aspect_ratio(std::optional<float> ratio) {
  modify_cold([&](Style& s) { s.aspect_ratio = ratio; });
}

void CompactStyle::set_absolute_inset(std::optional<float> left, std::optional<float> right,
                                      std::optional<float> top, std::optional<float> bottom) {
  if (!cold && !left && !right && !top && !bottom) {
    flags = uint8_t((flags & ~0x18) | (2 << 3));
    return;
  }
  auto inset = [](std::optional<float> v) {
    return v ? LengthPercentageAuto::points(*v) : LengthPercentageAuto::auto_();
  };
  modify_cold([&](Style& s) {
    s.position = Position::Absolute;
    s.inset = {inset(left), inset(right), inset(top), inset(bottom)};
  });
}

}  // namespace quon::layout
