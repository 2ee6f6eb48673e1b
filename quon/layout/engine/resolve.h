// Small helpers the algorithms share: resolving lengths, optional arithmetic and child calls.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

#include "quon/layout/engine/tree.h"

namespace quon::layout::engine::detail {

using OptF = std::optional<float>;

// Lengths as browsers compute them: NaN counts as 0 and magnitudes saturate at the largest
// layout length, so no infinity or NaN enters the arithmetic of the algorithms.
constexpr float kMaxLength = 33554428.0f;
inline float finite_length(float v) {
  return std::isnan(v) ? 0.0f : std::clamp(v, -kMaxLength, kMaxLength);
}
// Sizes, paddings, borders, gaps and scroll-bar widths cannot be negative: they clamp to 0.
inline float non_negative_length(float v) {
  return v > 0 ? std::min(v, kMaxLength) : 0.0f;
}
// Flex factors: negative and NaN count as 0, and infinity as a huge but finite factor.
inline float flex_factor(float v) {
  return v > 0 ? std::min(v, 1e15f) : 0.0f;
}

inline OptF resolve(LengthPercentage l, OptF basis) {
  if (l.kind == LengthPercentage::Kind::Points) return non_negative_length(l.value);
  if (basis) return non_negative_length(*basis * l.value);
  return std::nullopt;
}
inline float resolve_or_zero(LengthPercentage l, OptF basis) {
  return resolve(l, basis).value_or(0.0f);
}
inline OptF resolve(LengthPercentageAuto l, OptF basis) {
  switch (l.kind) {
    case LengthPercentageAuto::Kind::Points:
      return finite_length(l.value);
    case LengthPercentageAuto::Kind::Percent:
      if (basis) return finite_length(*basis * l.value);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}
inline float resolve_or_zero(LengthPercentageAuto l, OptF basis) {
  return resolve(l, basis).value_or(0.0f);
}
inline OptF resolve(Dimension d, OptF basis) {
  switch (d.kind) {
    case Dimension::Kind::Points:
      return non_negative_length(d.value);
    case Dimension::Kind::Percent:
      if (basis) return non_negative_length(*basis * d.value);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

inline OptF add(OptF a, float b) {
  return a ? OptF(*a + b) : std::nullopt;
}
inline OptF sub(OptF a, float b) {
  return a ? OptF(*a - b) : std::nullopt;
}
inline OptF or_(OptF a, OptF b) {
  return a ? a : b;
}
inline float max_opt(float a, OptF b) {
  return b ? std::max(a, *b) : a;
}
inline float min_opt(float a, OptF b) {
  return b ? std::min(a, *b) : a;
}
inline OptF max_opt(OptF a, OptF b) {
  if (a && b) return std::max(*a, *b);
  return a;
}
inline OptF min_opt(OptF a, OptF b) {
  if (a && b) return std::min(*a, *b);
  return a;
}
// Clamps to [lo, hi]; the minimum wins when they cross, as in CSS.
inline float clamp_opt(float v, OptF lo, OptF hi) {
  if (hi) v = std::min(v, *hi);
  if (lo) v = std::max(v, *lo);
  return v;
}
inline OptF clamp_opt(OptF v, OptF lo, OptF hi) {
  if (!v) return v;
  return clamp_opt(*v, lo, hi);
}

// The offset of the first of `n` boxes and the spacing added between boxes that share `free`
// space under a distribution keyword: flow-relative, so that start keywords (and any other) put
// everything at 0.
inline void distribute(Align kw, float free, size_t n, float& first, float& between) {
  first = 0;
  between = 0;
  switch (kw) {
    case Align::FlexEnd:
      first = free;
      break;
    case Align::Center:
      first = free / 2;
      break;
    case Align::SpaceBetween:
      if (free > 0 && n > 1) between = free / float(n - 1);
      break;
    case Align::SpaceAround:
      if (free > 0 && n > 0) {
        between = free / float(n);
        first = between / 2;
      }
      break;
    case Align::SpaceEvenly:
      if (free > 0 && n > 0) {
        between = free / float(n + 1);
        first = between;
      }
      break;
    default:
      break;
  }
}

inline AvailableSpace sub(AvailableSpace a, float b) {
  if (a.is_definite()) a.value -= b;
  return a;
}
inline AvailableSpace clamp_opt(AvailableSpace a, OptF lo, OptF hi) {
  if (a.is_definite()) a.value = clamp_opt(a.value, lo, hi);
  return a;
}

struct Resolved {
  Rect<float> padding;
  Rect<float> border;
  float horizontal() const { return padding.left + padding.right + border.left + border.right; }
  float vertical() const { return padding.top + padding.bottom + border.top + border.bottom; }
};

// Padding and border resolve against the containing block's width in both axes.
inline Resolved resolve_padding_border(const Style& s, OptF cb_width) {
  Resolved r;
  r.padding = {resolve_or_zero(s.padding.left, cb_width),
               resolve_or_zero(s.padding.right, cb_width), resolve_or_zero(s.padding.top, cb_width),
               resolve_or_zero(s.padding.bottom, cb_width)};
  r.border = {resolve_or_zero(s.border.left, cb_width), resolve_or_zero(s.border.right, cb_width),
              resolve_or_zero(s.border.top, cb_width), resolve_or_zero(s.border.bottom, cb_width)};
  return r;
}

inline Rect<float> resolve_margin(const Style& s, OptF cb_width) {
  return {resolve_or_zero(s.margin.left, cb_width), resolve_or_zero(s.margin.right, cb_width),
          resolve_or_zero(s.margin.top, cb_width), resolve_or_zero(s.margin.bottom, cb_width)};
}

inline bool is_scroll_container(Overflow o) {
  return o == Overflow::Hidden || o == Overflow::Scroll;
}

// The room reserved for scroll bars: at the right when y scrolls, at the bottom when x does.
struct ScrollbarGutter {
  float right = 0.0f;
  float bottom = 0.0f;
};
inline ScrollbarGutter scrollbar_gutter(const Style& s) {
  float width = non_negative_length(s.scrollbar_width);
  return {s.overflow_y == Overflow::Scroll ? width : 0.0f,
          s.overflow_x == Overflow::Scroll ? width : 0.0f};
}

// The shift of a relatively positioned box: left wins over right and top over bottom;
// percentages resolve against the containing block's width and height.
inline Point<float> relative_offset(const Rect<LengthPercentageAuto>& inset, Position pos,
                                    OptSize basis) {
  if (pos != Position::Relative) return {0, 0};
  Point<float> p{0, 0};
  if (auto l = resolve(inset.left, basis.width))
    p.x = *l;
  else if (auto r = resolve(inset.right, basis.width))
    p.x = -*r;
  if (auto t = resolve(inset.top, basis.height))
    p.y = *t;
  else if (auto b = resolve(inset.bottom, basis.height))
    p.y = -*b;
  return p;
}

// The aspect ratio (width / height) a style really has: zero, negative, non-finite ratios and
// those whose inverse is not finite (subnormal ones) count as none.
inline OptF usable_aspect_ratio(OptF ratio) {
  if (!ratio || !(*ratio > 0) || !std::isfinite(*ratio) || !std::isfinite(1.0f / *ratio))
    return std::nullopt;
  return ratio;
}

// Fills a missing dimension from the other one through the aspect ratio; what it gives
// saturates like any other length.
inline OptSize apply_aspect_ratio(OptSize s, OptF ratio) {
  ratio = usable_aspect_ratio(ratio);
  if (!ratio) return s;
  if (s.width && !s.height)
    s.height = non_negative_length(*s.width / *ratio);
  else if (s.height && !s.width)
    s.width = non_negative_length(*s.height * *ratio);
  return s;
}

// The styled size, min and max of a node as border-box sizes.
struct SizeStyles {
  OptSize size;
  OptSize min;
  OptSize max;
};
inline SizeStyles resolve_size_styles(const Style& s, OptSize parent, const Resolved& pb) {
  SizeStyles r;
  r.size = {resolve(s.size.width, parent.width), resolve(s.size.height, parent.height)};
  r.min = {resolve(s.min_size.width, parent.width), resolve(s.min_size.height, parent.height)};
  r.max = {resolve(s.max_size.width, parent.width), resolve(s.max_size.height, parent.height)};
  r.size = apply_aspect_ratio(r.size, s.aspect_ratio);
  if (s.box_sizing == BoxSizing::ContentBox) {
    float h = pb.horizontal(), v = pb.vertical();
    r.size = {add(r.size.width, h), add(r.size.height, v)};
    r.min = {add(r.min.width, h), add(r.min.height, v)};
    r.max = {add(r.max.width, h), add(r.max.height, v)};
  }
  return r;
}

// A size pinned by a minimum at or above the maximum.
inline OptF min_max_definite(OptF lo, OptF hi) {
  if (lo && hi && *hi <= *lo) return lo;
  return std::nullopt;
}

// Per axis, `a` where it is known, else `b`.
inline OptSize or_(const OptSize& a, const OptSize& b) {
  return {or_(a.width, b.width), or_(a.height, b.height)};
}

// What every algorithm resolves first about the node it lays out.
struct OpenedNode {
  Resolved pb;
  // Asked for its content size, a node ignores its own min and max: the parent applies them.
  SizeStyles sizes;
  // The styled size held by min and max; none unless the node is sized by its style.
  OptSize styled;
  // Per axis, the size that min and max alone pin (see `min_max_definite`).
  OptSize pinned;
};
inline OpenedNode open_node(const Style& style, const LayoutInput& in) {
  OpenedNode o;
  o.pb = resolve_padding_border(style, in.parent_size.width);
  o.sizes = resolve_size_styles(style, in.parent_size, o.pb);
  if (in.sizing_mode == SizingMode::ContentSize) o.sizes.min = o.sizes.max = {};
  const SizeStyles& s = o.sizes;
  if (in.sizing_mode == SizingMode::InherentSize) {
    o.styled = {clamp_opt(s.size.width, s.min.width, s.max.width),
                clamp_opt(s.size.height, s.min.height, s.max.height)};
  }
  o.pinned = {min_max_definite(s.min.width, s.max.width),
              min_max_definite(s.min.height, s.max.height)};
  return o;
}

// `height_indefinite` as for measure_child_size below.
inline LayoutOutput perform_child_layout(LayoutTree& tree, NodeId child, OptSize known,
                                         OptSize parent, Size<AvailableSpace> available,
                                         SizingMode mode, bool height_indefinite = false) {
  LayoutInput in;
  in.known_dimensions = known;
  in.height_indefinite = height_indefinite && known.height.has_value();
  in.parent_size = parent;
  in.available_space = available;
  in.sizing_mode = mode;
  in.run_mode = RunMode::PerformLayout;
  in.axis = RequestedAxis::Both;
  return tree.compute_child_layout(child, in);
}

// `height_indefinite`: a known height sizes the child but resolves no percentages in it.
inline float measure_child_size(LayoutTree& tree, NodeId child, OptSize known, OptSize parent,
                                Size<AvailableSpace> available, SizingMode mode, AbsoluteAxis axis,
                                bool height_indefinite = false) {
  LayoutInput in;
  in.known_dimensions = known;
  in.height_indefinite = height_indefinite && known.height.has_value();
  in.parent_size = parent;
  in.available_space = available;
  in.sizing_mode = mode;
  in.run_mode = RunMode::ComputeSize;
  in.axis = axis == AbsoluteAxis::Horizontal ? RequestedAxis::Horizontal : RequestedAxis::Vertical;
  return tree.compute_child_layout(child, in).size.get(axis);
}

// Resolves alignment of one box of `size` in `space` (start-relative offset). `reversed`
// swaps the flex-relative keywords.
float align_offset(Align a, float free, bool safe);

}  // namespace quon::layout::engine::detail
