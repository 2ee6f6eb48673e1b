// Absolutely placed children: insets, auto margins and the static position.
#include "quon/layout/engine/absolute.h"

#include <algorithm>

#include "quon/layout/engine/resolve.h"

namespace quon::layout::engine::detail {

Rect<float> content_inset_of(const Style& s, std::optional<float> cb_width) {
  auto pb = resolve_padding_border(s, cb_width);
  ScrollbarGutter g = scrollbar_gutter(s);
  return {pb.padding.left + pb.border.left, pb.padding.right + pb.border.right + g.right,
          pb.padding.top + pb.border.top, pb.padding.bottom + pb.border.bottom + g.bottom};
}

namespace {

struct AxisResult {
  float size = 0;
  float pos = 0;  // border-box start relative to the container's border box
};

// One axis: inset start/end, margins (auto flags), known size.
struct AxisIn {
  OptF inset_start, inset_end;
  float margin_start, margin_end;
  bool auto_start, auto_end;
  float border_start;
  float area;
  float content_origin, content_size, fraction;
  float self_fraction;  // where the box sits between both insets (its self-alignment)
};

// Self-alignment of a box held between two insets: 0 start, 0.5 center, 1 end.
float self_fraction(const std::optional<Alignment>& a) {
  if (!a) return 0;
  switch (a->keyword) {
    case Align::Center:
      return 0.5f;
    case Align::End:
    case Align::FlexEnd:
      return 1;
    default:
      return 0;
  }
}

float place(const AxisIn& a, float size, float& m_start, float& m_end) {
  m_start = a.margin_start;
  m_end = a.margin_end;
  if (a.inset_start && a.inset_end && (a.auto_start || a.auto_end)) {
    float free = a.area - *a.inset_start - *a.inset_end - size - m_start - m_end;
    if (a.auto_start && a.auto_end) {
      if (free >= 0) {
        m_start += free / 2;
        m_end += free / 2;
      } else {
        m_end += free;
      }
    } else if (a.auto_start) {
      m_start += free;
    } else {
      m_end += free;
    }
  }
  if (a.inset_start && a.inset_end && !a.auto_start && !a.auto_end) {
    float free = a.area - *a.inset_start - *a.inset_end - size - m_start - m_end;
    if (free > 0) return a.border_start + *a.inset_start + m_start + a.self_fraction * free;
  }
  if (a.inset_start) return a.border_start + *a.inset_start + m_start;
  if (a.inset_end) return a.border_start + a.area - *a.inset_end - m_end - size;
  float outer = size + m_start + m_end;
  return a.content_origin + a.fraction * (a.content_size - outer) + m_start;
}

}  // namespace

Layout lay_out_absolute(LayoutTree& tree, NodeId child, const Style& s,
                        const AbsoluteContext& ctx) {
  OptSize area{ctx.padding_box.width, ctx.padding_box.height};
  auto pb = resolve_padding_border(s, area.width);
  auto sz = resolve_size_styles(s, area, pb);
  Rect<float> margin = resolve_margin(s, area.width);
  OptF l = resolve(s.inset.left, area.width), r = resolve(s.inset.right, area.width);
  OptF t = resolve(s.inset.top, area.height), b = resolve(s.inset.bottom, area.height);

  OptSize known = sz.size;
  if (!known.width && l && r)
    known.width = ctx.padding_box.width - *l - *r - margin.left - margin.right;
  if (!known.height && t && b)
    known.height = ctx.padding_box.height - *t - *b - margin.top - margin.bottom;
  known = apply_aspect_ratio(known, s.aspect_ratio);
  if (known.width)
    known.width = std::max(clamp_opt(*known.width, sz.min.width, sz.max.width), pb.horizontal());
  if (known.height)
    known.height = std::max(clamp_opt(*known.height, sz.min.height, sz.max.height), pb.vertical());

  Size<AvailableSpace> avail{AvailableSpace::definite(std::max(
                                 ctx.padding_box.width - l.value_or(0) - r.value_or(0), 0.0f)),
                             AvailableSpace::definite(std::max(
                                 ctx.padding_box.height - t.value_or(0) - b.value_or(0), 0.0f))};
  LayoutOutput out =
      perform_child_layout(tree, child, known, area, avail, SizingMode::InherentSize);
  Size<float> size = out.size;
  if (!known.width || !known.height) {
    // Clamp what the content gave and lay out again at the clamped size when it moved.
    Size<float> clamped{
        std::max(clamp_opt(size.width, sz.min.width, sz.max.width), pb.horizontal()),
        std::max(clamp_opt(size.height, sz.min.height, sz.max.height), pb.vertical())};
    // A width found from the content is definite for the second layout, so the children's
    // percentages resolve against it; a content height stays auto unless clamping moved it.
    if (!(clamped == size) || !known.width) {
      OptSize k2{clamped.width, clamped.height};
      if (!known.height && clamped.height == size.height) k2.height = std::nullopt;
      out = perform_child_layout(tree, child, k2, area, avail, SizingMode::InherentSize);
      size = out.size;
      if (!k2.height)
        size.height = std::max(clamp_opt(size.height, sz.min.height, sz.max.height), pb.vertical());
    }
  }
  Layout lay;
  lay.size = size;
  float ms, me;
  lay.location.x =
      place({l, r, margin.left, margin.right, s.margin.left.is_auto(), s.margin.right.is_auto(),
             ctx.border.left, ctx.padding_box.width, ctx.content_origin.x, ctx.content_size.width,
             ctx.static_fraction.x, self_fraction(s.justify_self)},
            size.width, ms, me);
  lay.location.y =
      place({t, b, margin.top, margin.bottom, s.margin.top.is_auto(), s.margin.bottom.is_auto(),
             ctx.border.top, ctx.padding_box.height, ctx.content_origin.y, ctx.content_size.height,
             ctx.static_fraction.y, self_fraction(s.align_self)},
            size.height, ms, me);
  lay.content_inset = content_inset_of(s, area.width);
  return lay;
}

}  // namespace quon::layout::engine::detail
