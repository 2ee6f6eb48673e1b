// The flexbox algorithm: lines, flexible lengths, alignment and absolutely placed children.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "quon/layout/engine/absolute.h"
#include "quon/layout/engine/algorithms.h"
#include "quon/layout/engine/content_limits.h"
#include "quon/layout/engine/resolve.h"

namespace quon::layout::engine {
namespace {

using detail::distribute;
using detail::OptF;

template <class T>
T& M(Size<T>& s, bool row) {
  return row ? s.width : s.height;
}
template <class T>
T& C(Size<T>& s, bool row) {
  return row ? s.height : s.width;
}
template <class T>
const T& M(const Size<T>& s, bool row) {
  return row ? s.width : s.height;
}
template <class T>
const T& C(const Size<T>& s, bool row) {
  return row ? s.height : s.width;
}
inline float main_start(const Rect<float>& r, bool row) {
  return row ? r.left : r.top;
}
inline float main_end(const Rect<float>& r, bool row) {
  return row ? r.right : r.bottom;
}
inline float cross_start(const Rect<float>& r, bool row) {
  return row ? r.top : r.left;
}
inline float cross_end(const Rect<float>& r, bool row) {
  return row ? r.bottom : r.right;
}
inline float main_sum(const Rect<float>& r, bool row) {
  return row ? r.left + r.right : r.top + r.bottom;
}
inline float cross_sum(const Rect<float>& r, bool row) {
  return row ? r.top + r.bottom : r.left + r.right;
}

struct Item {
  NodeId node = 0;
  OptSize size, min, max;  // border box, resolved against the container's inner size
  Rect<LengthPercentageAuto> inset;
  Position position = Position::Static;
  Rect<float> margin;
  Rect<bool> margin_auto;
  float pb_main = 0, pb_cross = 0;
  Align align_self = Align::Stretch;
  OverflowPosition align_overflow = OverflowPosition::None;
  bool cross_size_auto = true;
  bool cross_max_content = false;  // the cross size is the max-content keyword
  bool scroll_container = false;
  // The flex basis is a definite length: the basis itself, or the main size when auto.
  bool definite_basis = false;
  bool percent_basis_unresolved = false;  // a percentage basis of an indefinite container
  float grow = 0, shrink = 0;
  float flex_basis = 0, inner_flex_basis = 0, resolved_min_main = 0;
  float hyp_main = 0, hyp_cross = 0;  // border box
  // What the item gives its line's cross size; the hypothetical cross size unless that came
  // from a flexed main size through the aspect ratio while the container's width is found.
  float cross_contribution = 0;
  // The min (max) height is min-content or max-content: the content height at the item's width.
  bool content_min_height = false, content_max_height = false;
  bool has_aspect_ratio = false;
  float target_main = 0, used_cross = 0;
  bool frozen = false;
  float violation = 0;
  float flow_main = 0, flow_cross = 0;  // outer box offsets in flow coordinates
  float margin_main_start = 0, margin_main_end = 0, margin_cross_start = 0, margin_cross_end = 0;
  Rect<float> content_inset;
  float baseline = 0;  // from the top of the margin box, for baseline alignment
  bool baseline_aligned = false;

  float outer_hyp_main(bool row) const { return hyp_main + main_sum(margin, row); }
  float outer_target_main(bool row) const { return target_main + main_sum(margin, row); }
};

struct Line {
  size_t begin = 0, end = 0;
  float cross = 0;
  float flow_cross = 0;
  float baseline = 0;  // of the line's baseline-aligned items, from the line's top
  bool has_baseline = false;
};

struct Container {
  const Style* style_ptr = nullptr;
  const Style& style() const { return *style_ptr; }
  bool row = true, reverse = false, wrap = false, wrap_reverse = false;
  detail::Resolved pb;
  Rect<float> inset;  // padding + border + scroll-bar gutter
  Rect<float> margin;
  float gutter_right = 0, gutter_bottom = 0;
  OptSize outer;  // node size when known
  OptSize inner;
  OptSize basis;  // the inner size in the axes where it is definite: children's percentages
  Size<bool> definite;
  detail::SizeStyles sizes;
  float main_gap = 0, cross_gap = 0;
  Size<AvailableSpace> available;  // for the content box
  // Where a column-wrap container asked for its content height breaks its lines: at its own
  // styled height, as Chromium does (the parent then applies that height as a limit).
  OptF content_line_limit;
};

OptF inner_of(OptF outer, float insets) {
  if (!outer) return std::nullopt;
  return std::max(*outer - insets, 0.0f);
}

// Maps writing-mode keywords to flow-relative ones; `flipped` says the flow runs against the
// writing mode (reversed direction or wrap-reverse).
Align to_flow(Align a, bool flipped) {
  switch (a) {
    case Align::Start:
      return flipped ? Align::FlexEnd : Align::FlexStart;
    case Align::End:
      return flipped ? Align::FlexStart : Align::FlexEnd;
    case Align::Normal:
    case Align::Stretch:
    case Align::Baseline:
      return Align::FlexStart;
    default:
      return a;
  }
}

// Space-around and space-evenly fall back to safe center: when the boxes overflow, that is
// the writing mode's start, the far end of a reversed flow.
Align overflow_fallback(Align a, float free) {
  if ((a == Align::SpaceAround || a == Align::SpaceEvenly) && free < 0) return Align::Start;
  return a;
}

Align apply_safety(Align a, OverflowPosition ov, float free) {
  if (ov == OverflowPosition::Safe && free < 0) return Align::Start;
  return a;
}

Container make_container(const Style& style, const LayoutInput& in, OptSize node_size,
                         Size<bool> definite) {
  Container c;
  c.style_ptr = &style;
  c.row = style.flex_direction == FlexDirection::Row ||
          style.flex_direction == FlexDirection::RowReverse;
  c.reverse = style.flex_direction == FlexDirection::RowReverse ||
              style.flex_direction == FlexDirection::ColumnReverse;
  c.wrap = style.flex_wrap != FlexWrap::NoWrap;
  c.wrap_reverse = style.flex_wrap == FlexWrap::WrapReverse;
  c.pb = detail::resolve_padding_border(style, in.parent_size.width);
  c.margin = detail::resolve_margin(style, in.parent_size.width);
  detail::ScrollbarGutter gutter = detail::scrollbar_gutter(style);
  c.gutter_right = gutter.right;
  c.gutter_bottom = gutter.bottom;
  c.inset = {c.pb.padding.left + c.pb.border.left,
             c.pb.padding.right + c.pb.border.right + c.gutter_right,
             c.pb.padding.top + c.pb.border.top,
             c.pb.padding.bottom + c.pb.border.bottom + c.gutter_bottom};
  c.sizes = detail::resolve_size_styles(style, in.parent_size, c.pb);
  if (in.sizing_mode == SizingMode::ContentSize && !c.row && c.wrap && c.sizes.size.height) {
    float h = detail::clamp_opt(*c.sizes.size.height, c.sizes.min.height, c.sizes.max.height);
    c.content_line_limit = std::max(h - c.inset.top - c.inset.bottom, 0.0f);
  }
  if (in.sizing_mode == SizingMode::ContentSize) c.sizes.min = c.sizes.max = {};
  c.outer = node_size;
  c.inner = {inner_of(node_size.width, c.inset.left + c.inset.right),
             inner_of(node_size.height, c.inset.top + c.inset.bottom)};
  c.definite = definite;
  c.basis = {definite.width ? c.inner.width : std::nullopt,
             definite.height ? c.inner.height : std::nullopt};
  float col_gap = detail::resolve_or_zero(style.gap.width, c.basis.width);
  float row_gap = detail::resolve_or_zero(style.gap.height, c.basis.height);
  c.main_gap = c.row ? col_gap : row_gap;
  c.cross_gap = c.row ? row_gap : col_gap;
  auto avail = [&](OptF known, AvailableSpace outer, float margins, float insets) {
    if (known) return AvailableSpace::definite(std::max(*known - insets, 0.0f));
    return detail::sub(detail::sub(outer, margins), insets);
  };
  c.available.width = avail(node_size.width, in.available_space.width,
                            c.margin.left + c.margin.right, c.inset.left + c.inset.right);
  c.available.height = avail(node_size.height, in.available_space.height,
                             c.margin.top + c.margin.bottom, c.inset.top + c.inset.bottom);
  return c;
}

// The item of one in-flow child, before any measure but those of its content width limits.
Item make_item(LayoutTree& tree, NodeId child, const Style& s, const Container& c) {
  bool row = c.row;
  Item it;
  it.node = child;
  auto pb = detail::resolve_padding_border(s, c.basis.width);
  it.content_inset = detail::content_inset_of(s, c.basis.width);
  auto sz = detail::resolve_size_styles(s, c.basis, pb);
  it.size = sz.size;
  it.min = sz.min;
  it.max = sz.max;
  it.inset = s.inset;
  it.position = s.position;
  it.margin = detail::resolve_margin(s, c.basis.width);
  it.margin_auto = {s.margin.left.is_auto(), s.margin.right.is_auto(), s.margin.top.is_auto(),
                    s.margin.bottom.is_auto()};
  it.pb_main = row ? pb.horizontal() : pb.vertical();
  it.pb_cross = row ? pb.vertical() : pb.horizontal();
  Alignment a = s.align_self.value_or(c.style().align_items);
  it.align_self = a.keyword == Align::Normal ? Align::Stretch : a.keyword;
  it.align_overflow = a.overflow;
  const Dimension& cross_dim = row ? s.size.height : s.size.width;
  it.cross_size_auto = cross_dim.kind == Dimension::Kind::Auto;
  it.cross_max_content = cross_dim.kind == Dimension::Kind::MaxContent;
  it.content_min_height = s.min_size.height.is_content_keyword();
  it.content_max_height = s.max_size.height.is_content_keyword();
  it.has_aspect_ratio = detail::usable_aspect_ratio(s.aspect_ratio).has_value();
  // A stretched item's cross size comes from its line, not from its aspect ratio.
  if (it.cross_size_auto && it.align_self == Align::Stretch) C(it.size, row) = std::nullopt;
  sz.size = it.size;
  detail::resolve_content_widths(tree, child, s, c.basis, sz);
  it.min.width = sz.min.width;
  it.max.width = sz.max.width;
  it.scroll_container =
      detail::is_scroll_container(s.overflow_x) || detail::is_scroll_container(s.overflow_y);
  it.grow = detail::flex_factor(s.flex_grow);
  it.shrink = detail::flex_factor(s.flex_shrink);
  // Flex basis: a definite basis, else the main size, else content (below).
  OptF basis = detail::resolve(s.flex_basis, M(c.basis, row));
  if (basis && s.box_sizing == BoxSizing::ContentBox) *basis += it.pb_main;
  // Auto uses the main size; a percentage of an indefinite size sizes by content.
  if (s.flex_basis.kind == Dimension::Kind::Auto) basis = M(it.size, row);
  it.definite_basis = basis.has_value();
  it.percent_basis_unresolved = s.flex_basis.kind == Dimension::Kind::Percent && !basis;
  it.flex_basis = basis.value_or(std::numeric_limits<float>::quiet_NaN());
  return it;
}

bool out_of_flow_style(const Style& s) {
  return s.display == Display::None || s.position == Position::Absolute;
}

std::vector<Item> generate_items(LayoutTree& tree, NodeId node, const Container& c,
                                 std::vector<NodeId>& out_of_flow) {
  std::vector<Item> items;
  uint32_t n = tree.child_count(node);
  items.reserve(n);
  // An item whose style equals the last item's and needs no measure of its own to read it is
  // the same item at another node.
  bool last_copies = false;
  for (uint32_t i = 0; i < n; ++i) {
    NodeId child = tree.child(node, i);
    if (last_copies && tree.same_style(child, items.back().node)) {
      items.push_back(items.back());
      items.back().node = child;
      continue;
    }
    Style s = tree.style(child);
    if (out_of_flow_style(s)) {
      out_of_flow.push_back(child);
      continue;
    }
    last_copies = !detail::has_content_width_limits(s) && !detail::has_ratio_min_width(s);
    items.push_back(make_item(tree, child, s, c));
  }
  return items;
}

// A flexed size is definite when the container's main size is, or (as in Chromium) when the
// item's flex basis is a definite length: a styled height does not help a percentage basis of
// an indefinite column.
bool flexed_main_definite(const Container& c, const Item& it) {
  return M(c.definite, c.row) || it.definite_basis;
}

// Only auto margins in the cross axis stop the stretch; main-axis ones take free space.
bool stretches(const Item& it, bool row) {
  bool auto_cross_margin = row ? it.margin_auto.top || it.margin_auto.bottom
                               : it.margin_auto.left || it.margin_auto.right;
  return it.align_self == Align::Stretch && it.cross_size_auto && !auto_cross_margin;
}

OptSize item_known_for_content(const Item& it, const Container& c, AvailableSpace cross_avail) {
  bool row = c.row;
  OptSize known = it.size;
  M(known, row) = std::nullopt;
  if (it.align_self == Align::Stretch && it.cross_size_auto && !C(known, row) &&
      cross_avail.is_definite() && !c.wrap) {
    float v = cross_avail.value - cross_sum(it.margin, row);
    C(known, row) = detail::clamp_opt(std::max(v, 0.0f), C(it.min, row), C(it.max, row));
  }
  return known;
}

void flex_base_size(LayoutTree& tree, const Container& c, Item& it) {
  bool row = c.row;
  AbsoluteAxis main_axis = row ? AbsoluteAxis::Horizontal : AbsoluteAxis::Vertical;
  OptSize known = item_known_for_content(it, c, C(c.available, row));
  // A column item's height is measured at the width it will have: a styled width held by its
  // min and max widths as well.
  if (!row && known.width)
    known.width = detail::clamp_opt(*known.width, it.min.width, it.max.width);
  if (!row && !known.width && (it.min.width || it.max.width)) {
    // Widths come before heights: a column item's height is measured at its own width,
    // fitted into the room and held by its min and max widths, not at the room's.
    AvailableSpace room = it.cross_max_content ? AvailableSpace::max_content() : c.available.width;
    float w = detail::measure_child_size(tree, it.node, known, c.basis,
                                         {room, AvailableSpace::max_content()},
                                         SizingMode::ContentSize, AbsoluteAxis::Horizontal);
    known.width = std::max(detail::clamp_opt(w, it.min.width, it.max.width), it.pb_cross);
  }
  bool content_basis = std::isnan(it.flex_basis);
  float content_basis_value = 0;
  if (!row && (it.content_min_height || it.content_max_height)) {
    float h = detail::content_height(
        tree, it.node, known.width, c.basis,
        it.cross_max_content ? AvailableSpace::max_content() : c.available.width);
    if (it.content_min_height) it.min.height = std::max(h, it.pb_main);
    if (it.content_max_height) it.max.height = std::max(h, it.pb_main);
  }
  if (content_basis) {
    Size<AvailableSpace> avail;
    AvailableSpace m = row && M(c.available, row).kind == AvailableSpace::Kind::MinContent
                           ? AvailableSpace::min_content()
                           : AvailableSpace::max_content();
    M(avail, row) = m;
    C(avail, row) = it.cross_max_content ? AvailableSpace::max_content() : C(c.available, row);
    it.flex_basis = detail::measure_child_size(tree, it.node, known, c.basis, avail,
                                               SizingMode::ContentSize, main_axis);
    content_basis_value = it.flex_basis;
  }
  // Chromium and Firefox floor the basis at padding + border.
  it.flex_basis = std::max(it.flex_basis, it.pb_main);
  it.inner_flex_basis = it.flex_basis - it.pb_main;

  // Automatic minimum size: the content size suggestion, capped by a definite size.
  if (auto m = M(it.min, row)) {
    it.resolved_min_main = *m;
  } else if (it.scroll_container) {
    it.resolved_min_main = 0;
  } else {
    // In the block axis min-content and max-content sizes are the same, so a column
    // reuses the content basis (or asks the question the basis would have asked).
    Size<AvailableSpace> avail;
    M(avail, row) = row ? AvailableSpace::min_content() : AvailableSpace::max_content();
    C(avail, row) = it.cross_max_content ? AvailableSpace::max_content() : C(c.available, row);
    float mc = !row && content_basis
                   ? content_basis_value
                   : detail::measure_child_size(tree, it.node, known, c.basis, avail,
                                                SizingMode::ContentSize, main_axis);
    mc = detail::min_opt(mc, M(it.size, row));
    mc = detail::min_opt(mc, M(it.max, row));
    it.resolved_min_main = std::max(mc, it.pb_main);
  }
  float lo = std::max(it.resolved_min_main, it.pb_main);
  it.hyp_main = detail::clamp_opt(it.flex_basis, lo, M(it.max, row));
}

void determine_flex_base_sizes(LayoutTree& tree, Container& c, std::vector<Item>& items) {
  for (Item& it : items)
    flex_base_size(tree, c, it);
}

std::vector<Line> collect_lines(const Container& c, std::vector<Item>& items) {
  std::vector<Line> lines;
  if (!c.wrap) {
    lines.push_back({0, items.size(), 0, 0});
    return lines;
  }
  AvailableSpace am = M(c.available, c.row);
  float limit = am.kind == AvailableSpace::Kind::Definite     ? am.value
                : am.kind == AvailableSpace::Kind::MinContent ? 0.0f
                                                              : kInf;
  // An auto height comes from the content, never from the room: a column without a known
  // height wraps only at its max height.
  if (!c.row) limit = kInf;
  if (auto inner = M(c.inner, c.row))
    limit = *inner;
  else if (c.content_line_limit)
    limit = std::min(limit, *c.content_line_limit);
  // A max main size also limits the line when the container's size is not known.
  if (!M(c.outer, c.row)) {
    if (auto mx = M(c.sizes.max, c.row)) {
      float ins = c.row ? c.inset.left + c.inset.right : c.inset.top + c.inset.bottom;
      limit = std::min(limit, *mx - ins);
    }
  }
  size_t i = 0;
  while (i < items.size()) {
    Line l;
    l.begin = i;
    float used = 0;
    bool first = true;
    while (i < items.size()) {
      float w = items[i].outer_hyp_main(c.row);
      float add = first ? w : c.main_gap + w;
      if (!first && used + add > limit + 1e-4f) break;
      used += add;
      first = false;
      ++i;
    }
    l.end = i;
    lines.push_back(l);
  }
  if (lines.empty()) lines.push_back({0, 0, 0, 0});
  return lines;
}

float gaps(float gap, size_t n) {
  return n > 1 ? gap * float(n - 1) : 0.0f;
}

void determine_container_main_size(LayoutTree& tree, Container& c, std::vector<Item>& items,
                                   std::vector<Line>& lines) {
  bool row = c.row;
  float ins = row ? c.inset.left + c.inset.right : c.inset.top + c.inset.bottom;
  float gutter = row ? c.gutter_right : c.gutter_bottom;
  // A known size was held by the min and max sizes where it was decided.
  bool known_size = M(c.outer, row).has_value();
  float outer;
  if (known_size) {
    outer = *M(c.outer, row);
  } else if (!row) {
    // An auto height is the content height: the items at their hypothetical sizes.
    float longest = 0;
    for (auto& l : lines) {
      float sum = gaps(c.main_gap, l.end - l.begin);
      for (size_t i = l.begin; i < l.end; ++i)
        sum += items[i].outer_hyp_main(row);
      longest = std::max(longest, sum);
    }
    outer = longest + ins;
  } else {
    AvailableSpace am = M(c.available, row);
    // Intrinsic main size under `a`: each item's content contribution, within what flexing
    // allows.
    auto intrinsic = [&](AvailableSpace a) {
      AbsoluteAxis main_axis = row ? AbsoluteAxis::Horizontal : AbsoluteAxis::Vertical;
      float best = 0;
      for (auto& l : lines) {
        float sum = gaps(c.main_gap, l.end - l.begin);
        for (size_t i = l.begin; i < l.end; ++i) {
          auto& it = items[i];
          float mm = main_sum(it.margin, row);
          // Chromium sizes content with a percentage basis it cannot resolve as if the basis
          // were auto: the styled main size, when there is one, stands in for it.
          float basis = it.flex_basis;
          if (it.percent_basis_unresolved && M(it.size, row))
            basis = std::max(*M(it.size, row), it.pb_main);
          OptF min_flex = it.shrink == 0 ? OptF(basis) : std::nullopt;
          OptF max_flex = it.grow == 0 ? OptF(basis) : std::nullopt;
          float lo = std::max(detail::max_opt(it.resolved_min_main, min_flex), it.pb_main);
          float hi = detail::min_opt(detail::min_opt(kInf, M(it.max, row)), max_flex);
          float contribution;
          if (hi <= lo) {
            contribution = lo;
          } else if (auto pref = M(it.size, row)) {
            contribution = detail::clamp_opt(*pref, lo, hi);
          } else {
            Size<AvailableSpace> avail = c.available;
            M(avail, row) = a;
            OptSize known = item_known_for_content(it, c, C(c.available, row));
            float content = detail::measure_child_size(tree, it.node, known, c.basis, avail,
                                                       SizingMode::InherentSize, main_axis);
            // Under a min-content constraint a shrinkable item needs only its content.
            float wanted =
                a.kind == AvailableSpace::Kind::MinContent ? content : std::max(content, basis);
            contribution = detail::clamp_opt(wanted, lo, hi);
            if (it.scroll_container) contribution = detail::clamp_opt(basis, lo, hi);
          }
          sum += contribution + mm;
        }
        best = std::max(best, sum);
      }
      return best;
    };
    if (am.kind == AvailableSpace::Kind::Definite && c.wrap) {
      float longest = 0;
      for (auto& l : lines) {
        float sum = gaps(c.main_gap, l.end - l.begin);
        for (size_t i = l.begin; i < l.end; ++i) {
          auto& it = items[i];
          sum += std::max(std::max(it.flex_basis, it.resolved_min_main) + main_sum(it.margin, row),
                          it.pb_main);
        }
        longest = std::max(longest, sum);
      }
      outer = longest + ins;
      if (lines.size() > 1) outer = std::max(outer, am.value + ins);
    } else if (am.kind == AvailableSpace::Kind::Definite) {
      // A single line fits the room between its min-content and max-content widths.
      float max_c = intrinsic(AvailableSpace::max_content());
      float fit = max_c;
      if (max_c > am.value) fit = std::max(am.value, intrinsic(AvailableSpace::min_content()));
      outer = fit + ins;
    } else {
      outer = intrinsic(am) + ins;
    }
  }
  if (!known_size) outer = detail::clamp_opt(outer, M(c.sizes.min, row), M(c.sizes.max, row));
  outer = std::max(outer, ins - gutter);
  M(c.outer, row) = outer;
  M(c.inner, row) = std::max(outer - ins, 0.0f);
}

void resolve_flexible_lengths(const Container& c, std::vector<Item>& items, const Line& l) {
  bool row = c.row;
  float inner_main = *M(c.inner, row);
  float gap_sum = gaps(c.main_gap, l.end - l.begin);
  float hyp_sum = gap_sum;
  for (size_t i = l.begin; i < l.end; ++i)
    hyp_sum += items[i].outer_hyp_main(row);
  bool growing = hyp_sum < inner_main;

  for (size_t i = l.begin; i < l.end; ++i) {
    auto& it = items[i];
    it.target_main = it.hyp_main;
    float factor = growing ? it.grow : it.shrink;
    it.frozen = factor == 0 || (growing && it.flex_basis > it.hyp_main) ||
                (!growing && it.flex_basis < it.hyp_main);
  }
  auto used_space = [&] {
    float used = gap_sum;
    for (size_t i = l.begin; i < l.end; ++i) {
      auto& it = items[i];
      used += (it.frozen ? it.target_main : it.flex_basis) + main_sum(it.margin, row);
    }
    return used;
  };
  float initial_free = inner_main - used_space();

  for (int guard = 0; guard < 1000; ++guard) {
    bool any = false;
    for (size_t i = l.begin; i < l.end; ++i)
      any |= !items[i].frozen;
    if (!any) break;
    float free = inner_main - used_space();
    float factor_sum = 0;
    for (size_t i = l.begin; i < l.end; ++i)
      if (!items[i].frozen) factor_sum += growing ? items[i].grow : items[i].shrink;
    if (factor_sum < 1) {
      float scaled = initial_free * factor_sum;
      if (std::fabs(scaled) < std::fabs(free)) free = scaled;
    }
    if (growing) {
      for (size_t i = l.begin; i < l.end; ++i) {
        auto& it = items[i];
        if (it.frozen) continue;
        it.target_main =
            factor_sum > 0 ? it.flex_basis + free * (it.grow / factor_sum) : it.flex_basis;
      }
    } else {
      float scaled_sum = 0;
      for (size_t i = l.begin; i < l.end; ++i)
        if (!items[i].frozen) scaled_sum += items[i].inner_flex_basis * items[i].shrink;
      for (size_t i = l.begin; i < l.end; ++i) {
        auto& it = items[i];
        if (it.frozen) continue;
        float ratio = scaled_sum > 0 ? it.inner_flex_basis * it.shrink / scaled_sum : 0;
        it.target_main = it.flex_basis + free * ratio;
      }
    }
    float total_violation = 0;
    for (size_t i = l.begin; i < l.end; ++i) {
      auto& it = items[i];
      if (it.frozen) continue;
      float lo = std::max(it.resolved_min_main, it.pb_main);
      float clamped = detail::clamp_opt(it.target_main, lo, M(it.max, row));
      clamped = std::max(clamped, 0.0f);
      it.violation = clamped - it.target_main;
      it.target_main = clamped;
      total_violation += it.violation;
    }
    for (size_t i = l.begin; i < l.end; ++i) {
      auto& it = items[i];
      if (it.frozen) continue;
      if (total_violation > 0)
        it.frozen = it.violation > 0;
      else if (total_violation < 0)
        it.frozen = it.violation < 0;
      else
        it.frozen = true;
    }
  }
}

// An item's hypothetical cross size: styled, stretched to a definite line, or measured.
void hypothetical_cross(LayoutTree& tree, const Container& c, Item& it, bool definite_line) {
  bool row = c.row;
  AbsoluteAxis cross_axis = row ? AbsoluteAxis::Vertical : AbsoluteAxis::Horizontal;
  OptF styled = C(it.size, row);
  if (!styled && definite_line && stretches(it, row)) {
    float v = *C(c.inner, row) - cross_sum(it.margin, row);
    it.hyp_cross = std::max(detail::clamp_opt(v, C(it.min, row), C(it.max, row)), it.pb_cross);
    return;
  }
  if (styled) {
    it.hyp_cross =
        std::max(detail::clamp_opt(*styled, C(it.min, row), C(it.max, row)), it.pb_cross);
    return;
  }
  OptSize known;
  M(known, row) = it.target_main;
  Size<AvailableSpace> avail;
  M(avail, row) = AvailableSpace::definite(*M(c.inner, row));
  // Available space is offered for the margin box: the child removes its own margins.
  C(avail, row) = it.cross_max_content ? AvailableSpace::max_content() : C(c.available, row);
  float measured =
      detail::measure_child_size(tree, it.node, known, c.basis, avail, SizingMode::ContentSize,
                                 cross_axis, !row && !flexed_main_definite(c, it));
  it.hyp_cross = std::max(detail::clamp_opt(measured, C(it.min, row), C(it.max, row)), it.pb_cross);
}

// The item's hypothetical cross size and what it gives its line, once its main size is known.
void cross_of_item(LayoutTree& tree, const Container& c, Item& it, bool definite_line) {
  bool row = c.row;
  AbsoluteAxis cross_axis = row ? AbsoluteAxis::Vertical : AbsoluteAxis::Horizontal;
  if (row && (it.content_min_height || it.content_max_height)) {
    float h = detail::content_height(tree, it.node, it.target_main, c.basis,
                                     AvailableSpace::definite(*c.inner.width));
    if (it.content_min_height) it.min.height = std::max(h, it.pb_cross);
    if (it.content_max_height) it.max.height = std::max(h, it.pb_cross);
  }
  hypothetical_cross(tree, c, it, definite_line);
  it.cross_contribution = it.hyp_cross;
  // The width of a column container found from its items is their width contributions,
  // with no flexing: a main size it flexed gives no width through an aspect ratio.
  if (!row && !c.outer.width && it.has_aspect_ratio && !M(it.size, row) && !C(it.size, row)) {
    float measured = detail::measure_child_size(
        tree, it.node, {}, c.basis,
        {it.cross_max_content ? AvailableSpace::max_content() : C(c.available, row),
         AvailableSpace::max_content()},
        SizingMode::ContentSize, cross_axis);
    it.cross_contribution =
        std::max(detail::clamp_opt(measured, C(it.min, row), C(it.max, row)), it.pb_cross);
  }
}

void determine_hypothetical_cross(LayoutTree& tree, const Container& c, std::vector<Item>& items) {
  // A single line with a definite cross size stretches its items to that size: their
  // hypothetical cross size is never used, so it is not measured.
  bool definite_line = !c.wrap && C(c.inner, c.row).has_value();
  for (auto& it : items)
    cross_of_item(tree, c, it, definite_line);
}

// Baseline alignment applies in rows: an item's baseline is its own first baseline, or its
// border box's bottom edge when it has none.
void measure_baselines(LayoutTree& tree, const Container& c, std::vector<Item>& items,
                       std::vector<Line>& lines) {
  if (!c.row) return;
  for (auto& l : lines) {
    for (size_t i = l.begin; i < l.end; ++i) {
      auto& it = items[i];
      if (it.align_self != Align::Baseline || it.margin_auto.top || it.margin_auto.bottom) continue;
      Size<AvailableSpace> avail{AvailableSpace::definite(*c.inner.width), C(c.available, true)};
      LayoutOutput o = detail::perform_child_layout(tree, it.node, {it.target_main, it.hyp_cross},
                                                    c.basis, avail, SizingMode::InherentSize);
      it.baseline = o.first_baselines.y.value_or(o.size.height) + it.margin.top;
      it.baseline_aligned = true;
      l.baseline = l.has_baseline ? std::max(l.baseline, it.baseline) : it.baseline;
      l.has_baseline = true;
    }
  }
}

void compute_line_cross_sizes(Container& c, std::vector<Item>& items, std::vector<Line>& lines) {
  bool row = c.row;
  if (!c.wrap && C(c.inner, row)) {
    lines[0].cross = *C(c.inner, row);
    return;
  }
  for (auto& l : lines) {
    float m = 0, below = 0;
    for (size_t i = l.begin; i < l.end; ++i) {
      float outer = items[i].cross_contribution + cross_sum(items[i].margin, row);
      if (items[i].baseline_aligned)
        below = std::max(below, outer - items[i].baseline);
      else
        m = std::max(m, outer);
    }
    if (l.has_baseline) m = std::max(m, l.baseline + below);
    l.cross = m;
  }
  if (!c.wrap) {
    float ins = row ? c.inset.top + c.inset.bottom : c.inset.left + c.inset.right;
    lines[0].cross = detail::clamp_opt(lines[0].cross, detail::sub(C(c.sizes.min, row), ins),
                                       detail::sub(C(c.sizes.max, row), ins));
  }
}

// The min-content width of a column-wrap container: its widest item's min-content width.
float column_wrap_min_content(LayoutTree& tree, const Container& c, std::vector<Item>& items) {
  float widest = 0;
  for (auto& it : items) {
    float w;
    if (it.size.width) {
      w = std::max(detail::clamp_opt(*it.size.width, it.min.width, it.max.width), it.pb_cross);
    } else {
      OptSize known;
      known.height = it.target_main;
      Size<AvailableSpace> avail{AvailableSpace::min_content(),
                                 AvailableSpace::definite(*c.inner.height)};
      float measured =
          detail::measure_child_size(tree, it.node, known, c.basis, avail, SizingMode::ContentSize,
                                     AbsoluteAxis::Horizontal, !flexed_main_definite(c, it));
      w = std::max(detail::clamp_opt(measured, it.min.width, it.max.width), it.pb_cross);
    }
    widest = std::max(widest, w + it.margin.left + it.margin.right);
  }
  return widest;
}

void determine_container_cross_size(LayoutTree& tree, Container& c, std::vector<Item>& items,
                                    std::vector<Line>& lines) {
  bool row = c.row;
  float ins = row ? c.inset.top + c.inset.bottom : c.inset.left + c.inset.right;
  float gutter = row ? c.gutter_bottom : c.gutter_right;
  float total = gaps(c.cross_gap, lines.size());
  for (auto& l : lines)
    total += l.cross;
  // An auto-width column-wrap container fits its lines into the room like any fit-content
  // width: its max-content width is all its lines side by side, its min-content width its
  // widest item.
  if (!row && c.wrap && !c.outer.width && lines.size() > 1) {
    AvailableSpace a = c.available.width;
    if (a.kind == AvailableSpace::Kind::MinContent)
      total = column_wrap_min_content(tree, c, items);
    else if (a.is_definite() && total > a.value)
      total = std::max(a.value, column_wrap_min_content(tree, c, items));
  }
  float outer = C(c.outer, row).value_or(total + ins);
  // A known size was held by the min and max sizes where it was decided.
  if (!C(c.outer, row)) outer = detail::clamp_opt(outer, C(c.sizes.min, row), C(c.sizes.max, row));
  outer = std::max(outer, ins - gutter);
  C(c.outer, row) = outer;
  C(c.inner, row) = std::max(outer - ins, 0.0f);
}

void stretch_lines(const Container& c, std::vector<Line>& lines) {
  if (!c.wrap) return;
  Align a = c.style().align_content.keyword;
  if (a != Align::Stretch && a != Align::Normal) return;
  float inner = *C(c.inner, c.row);
  float total = gaps(c.cross_gap, lines.size());
  for (auto& l : lines)
    total += l.cross;
  float free = inner - total;
  if (free <= 0 || lines.empty()) return;
  for (auto& l : lines)
    l.cross += free / float(lines.size());
}

void determine_used_cross(const Container& c, std::vector<Item>& items,
                          const std::vector<Line>& lines) {
  bool row = c.row;
  for (auto& l : lines) {
    for (size_t i = l.begin; i < l.end; ++i) {
      auto& it = items[i];
      if (stretches(it, row)) {
        float v = l.cross - cross_sum(it.margin, row);
        it.used_cross = std::max(detail::clamp_opt(v, C(it.min, row), C(it.max, row)), it.pb_cross);
      } else {
        it.used_cross = it.hyp_cross;
      }
    }
  }
}

void align_main(const Container& c, std::vector<Item>& items, const Line& l) {
  bool row = c.row;
  float inner_main = *M(c.inner, row);
  size_t n = l.end - l.begin;
  float used = gaps(c.main_gap, n);
  int autos = 0;
  for (size_t i = l.begin; i < l.end; ++i) {
    auto& it = items[i];
    used += it.outer_target_main(row);
    autos += row ? int(it.margin_auto.left) + int(it.margin_auto.right)
                 : int(it.margin_auto.top) + int(it.margin_auto.bottom);
  }
  float free = inner_main - used;
  float first = 0, between = 0;
  if (autos > 0 && free > 0) {
    float share = free / float(autos);
    for (size_t i = l.begin; i < l.end; ++i) {
      auto& it = items[i];
      if (row) {
        if (it.margin_auto.left) it.margin.left = share;
        if (it.margin_auto.right) it.margin.right = share;
      } else {
        if (it.margin_auto.top) it.margin.top = share;
        if (it.margin_auto.bottom) it.margin.bottom = share;
      }
    }
  } else {
    const Alignment& jc = c.style().justify_content;
    Align a = apply_safety(overflow_fallback(jc.keyword, free), jc.overflow, free);
    a = to_flow(a, c.reverse);
    if (a == Align::SpaceBetween && (free < 0 || n == 1)) a = Align::FlexStart;
    distribute(a, free, n, first, between);
  }
  float pos = first;
  for (size_t k = 0; k < n; ++k) {
    size_t i = c.reverse ? l.begin + k : l.begin + k;
    auto& it = items[i];
    it.flow_main = pos;
    pos += it.outer_target_main(row) + c.main_gap + between;
  }
}

void align_cross_in_line(const Container& c, std::vector<Item>& items, const Line& l) {
  bool row = c.row;
  for (size_t i = l.begin; i < l.end; ++i) {
    auto& it = items[i];
    bool auto_start = row ? it.margin_auto.top : it.margin_auto.left;
    bool auto_end = row ? it.margin_auto.bottom : it.margin_auto.right;
    float free = l.cross - it.used_cross - cross_sum(it.margin, row);
    if (auto_start || auto_end) {
      float s = 0, e = 0;
      if (free > 0) {
        if (auto_start && auto_end)
          s = e = free / 2;
        else if (auto_start)
          s = free;
        else
          e = free;
      }
      // Physical margins: flow start is the physical start unless wrap-reverse.
      float phys_start = c.wrap_reverse ? e : s;
      float phys_end = c.wrap_reverse ? s : e;
      if (row) {
        if (it.margin_auto.top) it.margin.top = phys_start;
        if (it.margin_auto.bottom) it.margin.bottom = phys_end;
      } else {
        if (it.margin_auto.left) it.margin.left = phys_start;
        if (it.margin_auto.right) it.margin.right = phys_end;
      }
      it.flow_cross = 0;
      continue;
    }
    if (it.baseline_aligned && !c.wrap_reverse) {
      it.flow_cross = l.baseline - it.baseline;
      continue;
    }
    Align a = apply_safety(it.align_self, it.align_overflow, free);
    a = to_flow(a, c.wrap_reverse);
    switch (a) {
      case Align::FlexEnd:
        it.flow_cross = free;
        break;
      case Align::Center:
        it.flow_cross = free / 2;
        break;
      default:
        it.flow_cross = 0;
        break;
    }
  }
}

void align_lines(const Container& c, std::vector<Line>& lines) {
  float inner = *C(c.inner, c.row);
  float total = gaps(c.cross_gap, lines.size());
  for (auto& l : lines)
    total += l.cross;
  float free = inner - total;
  float first = 0, between = 0;
  if (c.wrap) {
    const Alignment& ac = c.style().align_content;
    Align a = apply_safety(overflow_fallback(ac.keyword, free), ac.overflow, free);
    a = to_flow(a, c.wrap_reverse);
    if (a == Align::SpaceBetween && (free < 0 || lines.size() == 1)) a = Align::FlexStart;
    distribute(a, free, lines.size(), first, between);
  }
  float pos = first;
  for (auto& l : lines) {
    l.flow_cross = pos;
    pos += l.cross + c.cross_gap + between;
  }
}

}  // namespace

// A single-line column's size measure as it found its items: what its main axis read of
// each (so that a remeasured child shows whether the flexing could come out differently), the
// main size it gave each, and what each gave the line's cross size, with the widest of those.
struct KeptItems {
  // Every item field the main-axis steps read, floats only so that the record compares whole.
  struct Main {
    float hyp_main = 0, flex_basis = 0, inner_flex_basis = 0, resolved_min_main = 0;
    float pb_main = 0, grow = 0, shrink = 0, max_main = 0, has_max_main = 0;
    float margin_start = 0, margin_end = 0;
  };
  LayoutInput input;
  uint32_t children = 0;
  float outer_main = 0, inner_main = 0;
  std::vector<Main> main;
  std::vector<float> target_main;
  std::vector<float> cross;  // outer cross contributions
  float widest = 0;          // the line's cross size before it is held: the largest, or 0
  uint32_t at_widest = 0;    // the items whose contribution equals it

  void find_widest() {
    widest = 0;
    for (float v : cross)
      widest = std::max(widest, v);
    at_widest = uint32_t(std::count(cross.begin(), cross.end(), widest));
  }
  // Item `i` gives `v` now; the widest is found again only when the last item giving it
  // gives less.
  void set_cross(uint32_t i, float v) {
    const float was = cross[i];
    cross[i] = v;
    if (v > widest) {
      widest = v;
      at_widest = 1;
    } else if (v == widest) {
      if (was != widest) ++at_widest;
    } else if (was == widest && at_widest > 0 && --at_widest == 0) {
      find_widest();
    }
  }
};

void KeptItemsDelete::operator()(KeptItems* k) const {
  delete k;
}

namespace {

KeptItems::Main main_of(const Item& it) {
  const bool row = false;
  KeptItems::Main m;
  m.hyp_main = it.hyp_main;
  m.flex_basis = it.flex_basis;
  m.inner_flex_basis = it.inner_flex_basis;
  m.resolved_min_main = it.resolved_min_main;
  m.pb_main = it.pb_main;
  m.grow = it.grow;
  m.shrink = it.shrink;
  m.max_main = M(it.max, row).value_or(0.0f);
  m.has_max_main = M(it.max, row).has_value() ? 1.0f : 0.0f;
  m.margin_start = main_start(it.margin, row);
  m.margin_end = main_end(it.margin, row);
  return m;
}

bool same_main(const KeptItems::Main& a, const KeptItems::Main& b) {
  return std::memcmp(&a, &b, sizeof(KeptItems::Main)) == 0;
}

bool same_opt(const OptF& a, const OptF& b) {
  return a.has_value() == b.has_value() &&
         (!a || std::bit_cast<uint32_t>(*a) == std::bit_cast<uint32_t>(*b));
}

bool same_room(AvailableSpace a, AvailableSpace b) {
  return a.kind == b.kind && std::bit_cast<uint32_t>(a.value) == std::bit_cast<uint32_t>(b.value);
}

bool same_input(const LayoutInput& a, const LayoutInput& b) {
  return same_opt(a.known_dimensions.width, b.known_dimensions.width) &&
         same_opt(a.known_dimensions.height, b.known_dimensions.height) &&
         same_opt(a.parent_size.width, b.parent_size.width) &&
         same_opt(a.parent_size.height, b.parent_size.height) &&
         same_room(a.available_space.width, b.available_space.width) &&
         same_room(a.available_space.height, b.available_space.height) &&
         a.width_indefinite == b.width_indefinite && a.height_indefinite == b.height_indefinite &&
         a.collapsible_top == b.collapsible_top && a.collapsible_bottom == b.collapsible_bottom &&
         a.sizing_mode == b.sizing_mode && a.run_mode == b.run_mode && a.axis == b.axis;
}

// Whether a size measure of this container can keep its items: a single-line column whose
// children are all in flow.
bool keeps_items(const Container& c, const LayoutInput& in) {
  return in.run_mode == RunMode::ComputeSize && !c.row && !c.wrap;
}

void keep_items(KeptItemsPtr& record, const LayoutInput& in, const Container& c,
                const std::vector<Item>& items, uint32_t children) {
  if (!record) record.reset(new KeptItems);
  KeptItems& k = *record;
  k.input = in;
  k.children = children;
  k.outer_main = *M(c.outer, c.row);
  k.inner_main = *M(c.inner, c.row);
  k.main.resize(items.size());
  k.target_main.resize(items.size());
  k.cross.resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    k.main[i] = main_of(items[i]);
    k.target_main[i] = items[i].target_main;
    k.cross[i] = items[i].cross_contribution + cross_sum(items[i].margin, c.row);
  }
  k.find_widest();
}

// The size measure again from the kept items, measuring only the children at `changed`; none
// when a changed child's main axis reads differently (the flexing could move every item) or
// it left the flow, and the full measure must run.
std::optional<LayoutOutput> measure_again(LayoutTree& tree, NodeId node, Container& c, KeptItems& k,
                                          const LayoutInput& in,
                                          std::span<const uint32_t> changed) {
  if (!same_input(k.input, in) || k.children != tree.child_count(node) ||
      k.cross.size() != k.children)
    return std::nullopt;
  const bool row = c.row;
  M(c.outer, row) = k.outer_main;
  M(c.inner, row) = k.inner_main;
  const bool definite_line = C(c.inner, row).has_value();
  for (const uint32_t i : changed) {
    if (i >= k.children) return std::nullopt;
    const NodeId child = tree.child(node, i);
    const Style s = tree.style(child);
    if (out_of_flow_style(s)) return std::nullopt;
    Item it = make_item(tree, child, s, c);
    flex_base_size(tree, c, it);
    if (!same_main(main_of(it), k.main[i])) return std::nullopt;
    it.target_main = k.target_main[i];
    cross_of_item(tree, c, it, definite_line);
    k.set_cross(i, it.cross_contribution + cross_sum(it.margin, row));
  }
  std::vector<Line> lines(1);
  lines[0].end = k.children;
  if (definite_line) {
    lines[0].cross = *C(c.inner, row);
  } else {
    float ins = c.inset.left + c.inset.right;
    lines[0].cross = detail::clamp_opt(k.widest, detail::sub(C(c.sizes.min, row), ins),
                                       detail::sub(C(c.sizes.max, row), ins));
  }
  std::vector<Item> none;
  determine_container_cross_size(tree, c, none, lines);
  return LayoutOutput::from_size({*c.outer.width, *c.outer.height});
}

LayoutOutput lay_out(LayoutTree& tree, NodeId node, const Style& style, const LayoutInput& in,
                     OptSize node_size, Size<bool> definite) {
  Container c = make_container(style, in, node_size, definite);
  bool row = c.row;
  const KeptRequest kept = keeps_items(c, in) ? tree.kept_items(node, in) : KeptRequest{};
  if (kept.record && *kept.record && kept.current) {
    if (auto out = measure_again(tree, node, c, **kept.record, in, kept.changed)) return *out;
    c = make_container(style, in, node_size, definite);
  }
  std::vector<NodeId> out_of_flow;
  std::vector<Item> items = generate_items(tree, node, c, out_of_flow);
  determine_flex_base_sizes(tree, c, items);
  std::vector<Line> lines = collect_lines(c, items);
  determine_container_main_size(tree, c, items, lines);
  for (auto& l : lines)
    resolve_flexible_lengths(c, items, l);
  determine_hypothetical_cross(tree, c, items);
  measure_baselines(tree, c, items, lines);
  compute_line_cross_sizes(c, items, lines);
  determine_container_cross_size(tree, c, items, lines);
  stretch_lines(c, lines);
  determine_used_cross(c, items, lines);

  LayoutOutput out;
  out.size = {*c.outer.width, *c.outer.height};
  if (kept.record) {
    if (out_of_flow.empty())
      keep_items(*kept.record, in, c, items, uint32_t(items.size()));
    else
      kept.record->reset();
  }
  if (in.run_mode == RunMode::ComputeSize) return out;

  for (auto& l : lines) {
    align_main(c, items, l);
    align_cross_in_line(c, items, l);
  }
  align_lines(c, lines);

  float inner_main = *M(c.inner, row);
  float inner_cross = *C(c.inner, row);
  float content_right = 0, content_bottom = 0;
  detail::AbsoluteBoxes absolutes;
  for (auto& l : lines) {
    for (size_t i = l.begin; i < l.end; ++i) {
      auto& it = items[i];
      OptSize known;
      M(known, row) = it.target_main;
      C(known, row) = it.used_cross;
      Size<AvailableSpace> avail;
      M(avail, row) = AvailableSpace::definite(inner_main);
      C(avail, row) = AvailableSpace::definite(inner_cross);
      LayoutInput ci;
      ci.known_dimensions = known;
      ci.parent_size = c.basis;
      ci.available_space = avail;
      ci.sizing_mode = SizingMode::InherentSize;
      ci.run_mode = RunMode::PerformLayout;
      // A stretched size is always treated as definite once its line is sized.
      bool main_definite = flexed_main_definite(c, it);
      bool cross_definite = stretches(it, row) || C(it.size, row).has_value();
      // Laid-out widths are always definite for the children: only heights can be cyclic.
      ci.width_indefinite = false;
      ci.height_indefinite = !(row ? cross_definite : main_definite);
      LayoutOutput co = tree.compute_child_layout(it.node, ci);
      float outer_main = M(co.size, row) + main_sum(it.margin, row);
      float outer_cross = C(co.size, row) + cross_sum(it.margin, row);
      float phys_main = c.reverse ? inner_main - it.flow_main - outer_main : it.flow_main;
      float line_start = c.wrap_reverse ? inner_cross - l.flow_cross - l.cross : l.flow_cross;
      float phys_cross = c.wrap_reverse ? line_start + l.cross - it.flow_cross - outer_cross
                                        : line_start + it.flow_cross;
      phys_main += main_start(it.margin, row);
      phys_cross += cross_start(it.margin, row);
      Point<float> rel = detail::relative_offset(it.inset, it.position, c.basis);
      Layout lay;
      lay.size = co.size;
      lay.location.x = c.inset.left + (row ? phys_main : phys_cross) + rel.x;
      lay.location.y = c.inset.top + (row ? phys_cross : phys_main) + rel.y;
      lay.content_inset = it.content_inset;
      tree.set_layout(it.node, lay);
      absolutes.adopt(lay.location, co.absolute_descendants);
      if (&l == &lines.front() && !out.first_baselines.y) {
        if (l.has_baseline && c.row && !c.wrap_reverse) {
          float line_top = c.inset.top + line_start;
          out.first_baselines.y = line_top + l.baseline;
        } else if (i == l.begin) {
          out.first_baselines.y = lay.location.y + co.first_baselines.y.value_or(co.size.height);
        }
      }
      content_right = std::max(content_right, lay.location.x + lay.size.width);
      content_bottom = std::max(content_bottom, lay.location.y + lay.size.height);
    }
  }

  // Children outside the flow: display none and absolutely placed ones.
  for (NodeId child : out_of_flow) {
    Style cs = tree.style(child);
    if (cs.display == Display::None) {
      LayoutInput hidden;
      hidden.run_mode = RunMode::HiddenLayout;
      tree.compute_child_layout(child, hidden);
      continue;
    }
    if (cs.position != Position::Absolute) continue;
    // Static position: as the sole flex item, aligned by justify-content and align-self.
    Align jc = to_flow(c.style().justify_content.keyword, c.reverse);
    if (jc == Align::SpaceBetween) jc = Align::FlexStart;
    if (jc == Align::SpaceAround || jc == Align::SpaceEvenly) jc = Align::Center;
    Alignment as = cs.align_self.value_or(c.style().align_items);
    Align ca = to_flow(as.keyword, c.wrap_reverse);
    auto frac = [](Align a, bool flipped) {
      float f = a == Align::FlexEnd ? 1.0f : a == Align::Center ? 0.5f : 0.0f;
      return flipped ? 1.0f - f : f;
    };
    float fm = frac(jc, c.reverse), fc = frac(ca, c.wrap_reverse);
    StaticPosition sp;
    sp.origin = {c.inset.left, c.inset.top};
    sp.size = {*c.inner.width, *c.inner.height};
    sp.fraction = row ? Point<float>{fm, fc} : Point<float>{fc, fm};
    absolutes.add_child(child, sp);
  }
  absolutes.finish(tree, style, out.size, in.parent_size.width, style.position != Position::Static,
                   out, content_right, content_bottom);

  out.content_right = content_right + c.pb.padding.right;
  out.content_bottom = content_bottom + c.pb.padding.bottom;
  return out;
}

}  // namespace

LayoutOutput compute_flexbox_layout(LayoutTree& tree, NodeId node, const LayoutInput& in) {
  Style style = tree.style(node);
  // A flex base size is not clamped by the item's min and max, the hypothetical size is:
  // hence the content-size request that drops them.
  detail::OpenedNode opened = detail::open_node(style, in);
  const detail::Resolved& pb = opened.pb;
  const detail::SizeStyles& sizes = opened.sizes;
  OptSize node_size = detail::or_(in.known_dimensions, detail::or_(opened.pinned, opened.styled));
  bool ratio_width = !node_size.width && node_size.height && detail::has_ratio_min_width(style);
  node_size = detail::apply_aspect_ratio(node_size, style.aspect_ratio);
  if (ratio_width)
    node_size.width = detail::floor_ratio_width(tree, node, style, in, *node_size.width);
  if (!in.known_dimensions.width && node_size.width)
    node_size.width = detail::clamp_opt(*node_size.width, sizes.min.width, sizes.max.width);
  if (!in.known_dimensions.height && node_size.height)
    node_size.height = detail::clamp_opt(*node_size.height, sizes.min.height, sizes.max.height);
  if (node_size.width) node_size.width = std::max(*node_size.width, pb.horizontal());
  if (node_size.height) node_size.height = std::max(*node_size.height, pb.vertical());
  if (in.run_mode == RunMode::ComputeSize && node_size.width && node_size.height)
    return LayoutOutput::from_size({*node_size.width, *node_size.height});
  // A height the parent decided (flexed in an indefinite column, say) stays indefinite even
  // when the style names one.
  Size<bool> definite{node_size.width.has_value(),
                      in.known_dimensions.height
                          ? !in.height_indefinite
                          : detail::or_(opened.pinned.height, opened.styled.height).has_value()};
  return lay_out(tree, node, style, in, node_size, definite);
}

}  // namespace quon::layout::engine
