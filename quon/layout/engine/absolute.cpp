// Absolutely placed boxes: containing blocks, insets, auto margins and the static position.
#include "quon/layout/engine/absolute.h"

#include <algorithm>

#include "quon/layout/engine/content_limits.h"
#include "quon/layout/engine/resolve.h"

namespace quon::layout::engine::detail {

Rect<float> content_inset_of(const Style& s, std::optional<float> cb_width) {
  auto pb = resolve_padding_border(s, cb_width);
  ScrollbarGutter g = scrollbar_gutter(s);
  return {pb.padding.left + pb.border.left, pb.padding.right + pb.border.right + g.right,
          pb.padding.top + pb.border.top, pb.padding.bottom + pb.border.bottom + g.bottom};
}

float self_fraction(Align a) {
  switch (a) {
    case Align::Center:
      return 0.5f;
    case Align::End:
    case Align::FlexEnd:
      return 1;
    default:
      return 0;
  }
}

namespace {

// One axis of an absolutely placed box, in its containing block's border-box coordinates.
struct AxisIn {
  OptF inset_start, inset_end;
  float margin_start, margin_end;
  bool auto_start, auto_end;
  float border_start;
  float area;  // the padding box's extent
  float static_origin, static_size, fraction;
  std::optional<Alignment> self;  // justify-self or align-self; unset behaves as normal
  bool block_axis;                // vertical: two auto margins share even a negative free space
};

// Normal and stretch let an auto size fill the room between both insets; any other
// self-alignment sizes the box to fit its content there.
bool fills_between_insets(const std::optional<Alignment>& a) {
  return !a || a->keyword == Align::Normal || a->keyword == Align::Stretch;
}

// The room a content-sized box gets: the padding box less the insets. With both insets auto
// it is what the static position leaves on the side the box aligns to (twice the nearer
// distance when centred), as browsers size it.
float room(const AxisIn& a) {
  if (a.inset_start || a.inset_end)
    return std::max(a.area - a.inset_start.value_or(0) - a.inset_end.value_or(0), 0.0f);
  float lo = a.border_start, hi = a.border_start + a.area;
  float start = a.static_origin, end = a.static_origin + a.static_size;
  float r;
  if (a.fraction <= 0)
    r = hi - start;
  else if (a.fraction >= 1)
    r = end - lo;
  else
    r = 2 *
        std::min(start + a.fraction * a.static_size - lo, hi - start - a.fraction * a.static_size);
  return std::max(r, 0.0f);
}

float place(const AxisIn& a, float size) {
  float m_start = a.margin_start, m_end = a.margin_end;
  float outer = size + m_start + m_end;
  if (a.inset_start && a.inset_end) {
    // The room between both insets; insets that cross leave none, at the start inset.
    float lo = a.border_start + *a.inset_start;
    float room = std::max(a.area - *a.inset_start - *a.inset_end, 0.0f);
    float free = room - outer;
    // Auto margins take the free space, negative too, and leave nothing to align.
    if (a.auto_start && a.auto_end)
      return lo + m_start + (free >= 0 || a.block_axis ? free / 2 : 0);
    if (a.auto_start) return lo + m_start + free;
    if (a.auto_end) return lo + m_start;
    // Normal keeps the start inset, however the box overflows.
    if (!a.self || a.self->keyword == Align::Normal) return lo + m_start;
    float start = lo + self_fraction(a.self->keyword) * free;
    if (free < 0 && a.self->overflow == OverflowPosition::Safe) start = lo;
    if (free < 0 && a.self->overflow == OverflowPosition::None) {
      // An overflowing box is shifted into the containing block (or the room between the
      // insets where that reaches further), its start edge winning.
      float region_lo = std::min(lo, a.border_start);
      float region_hi = std::max(lo + room, a.border_start + a.area);
      start = std::max(std::min(start, region_hi - outer), region_lo);
    }
    return start + m_start;
  }
  if (a.inset_start) return a.border_start + *a.inset_start + m_start;
  if (a.inset_end) return a.border_start + a.area - *a.inset_end - m_end - size;
  return a.static_origin + a.fraction * (a.static_size - outer) + m_start;
}

bool is_max_content(const Dimension& d) {
  return d.kind == Dimension::Kind::MaxContent;
}

// Lays one box out against a containing block; the location is relative to the block's
// border box. `border` and `padding_box` are the containing block's, `sp` the box's static
// position in the same coordinates.
Layout lay_out_absolute(LayoutTree& tree, NodeId child, const Style& s, const Rect<float>& border,
                        Size<float> padding_box, const StaticPosition& sp) {
  OptSize area{padding_box.width, padding_box.height};
  auto pb = resolve_padding_border(s, area.width);
  auto sz = resolve_size_styles(s, area, pb);
  resolve_content_widths(tree, child, s, area, sz);
  Rect<float> margin = resolve_margin(s, area.width);
  OptF l = resolve(s.inset.left, area.width), r = resolve(s.inset.right, area.width);
  OptF t = resolve(s.inset.top, area.height), b = resolve(s.inset.bottom, area.height);
  AxisIn x{l,
           r,
           margin.left,
           margin.right,
           s.margin.left.is_auto(),
           s.margin.right.is_auto(),
           border.left,
           padding_box.width,
           sp.origin.x,
           sp.size.width,
           sp.fraction.x,
           s.justify_self,
           false};
  AxisIn y{t,
           b,
           margin.top,
           margin.bottom,
           s.margin.top.is_auto(),
           s.margin.bottom.is_auto(),
           border.top,
           padding_box.height,
           sp.origin.y,
           sp.size.height,
           sp.fraction.y,
           s.align_self,
           true};
  // A max-content size is the content's, whatever the insets leave.
  bool mc_w = is_max_content(s.size.width), mc_h = is_max_content(s.size.height);

  OptSize known = sz.size;
  if (mc_w && !known.width) {
    // The content's own max-content width, then held by the box's min and max widths.
    known.width = measure_child_size(tree, child, known, area,
                                     {AvailableSpace::max_content(), AvailableSpace::max_content()},
                                     SizingMode::ContentSize, AbsoluteAxis::Horizontal);
  }
  if (!known.width && l && r && fills_between_insets(x.self))
    known.width = padding_box.width - *l - *r - margin.left - margin.right;
  if (!known.height && !mc_h && t && b && fills_between_insets(y.self))
    known.height = padding_box.height - *t - *b - margin.top - margin.bottom;
  known = apply_aspect_ratio(known, s.aspect_ratio);
  if (known.width)
    known.width = std::max(clamp_opt(*known.width, sz.min.width, sz.max.width), pb.horizontal());
  if (known.height)
    known.height = std::max(clamp_opt(*known.height, sz.min.height, sz.max.height), pb.vertical());

  Size<AvailableSpace> avail{
      mc_w ? AvailableSpace::max_content() : AvailableSpace::definite(room(x)),
      mc_h ? AvailableSpace::max_content() : AvailableSpace::definite(room(y))};
  bool content_height = false;
  if (has_content_height_limits(s)) {
    // Heights given as content keywords are measured at the box's width: decide it first.
    if (!known.width) {
      float w = measure_child_size(tree, child, known, area, avail, SizingMode::InherentSize,
                                   AbsoluteAxis::Horizontal);
      known.width = std::max(clamp_opt(w, sz.min.width, sz.max.width), pb.horizontal());
    }
    content_height = hold_height_by_content_limits(tree, child, s, known, area, avail.width, sz);
  }
  LayoutOutput out = perform_child_layout(tree, child, known, area, avail, SizingMode::InherentSize,
                                          content_height);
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
  lay.location = {place(x, size.width), place(y, size.height)};
  lay.content_inset = content_inset_of(s, area.width);
  return lay;
}

}  // namespace

void AbsoluteBoxes::adopt(Point<float> location,
                          const std::shared_ptr<const std::vector<PendingAbsolute>>& descendants) {
  if (!descendants) return;
  for (PendingAbsolute p : *descendants) {
    p.parent_origin.x += location.x;
    p.parent_origin.y += location.y;
    pending_.push_back(p);
  }
}

void AbsoluteBoxes::finish(LayoutTree& tree, const Style& style, Size<float> size,
                           std::optional<float> cb_width, bool contains, LayoutOutput& out,
                           float& content_right, float& content_bottom) {
  if (pending_.empty()) return;
  if (!contains) {
    out.absolute_descendants =
        std::make_shared<const std::vector<PendingAbsolute>>(std::move(pending_));
    pending_.clear();
    return;
  }
  Rect<float> border{
      resolve_or_zero(style.border.left, cb_width), resolve_or_zero(style.border.right, cb_width),
      resolve_or_zero(style.border.top, cb_width), resolve_or_zero(style.border.bottom, cb_width)};
  ScrollbarGutter g = scrollbar_gutter(style);
  Size<float> padding_box{std::max(size.width - border.left - border.right - g.right, 0.0f),
                          std::max(size.height - border.top - border.bottom - g.bottom, 0.0f)};
  for (const PendingAbsolute& p : pending_) {
    StaticPosition sp = p.static_position;
    sp.origin.x += p.parent_origin.x;
    sp.origin.y += p.parent_origin.y;
    Layout lay = lay_out_absolute(tree, p.node, tree.style(p.node), border, padding_box, sp);
    content_right = std::max(content_right, lay.location.x + lay.size.width);
    content_bottom = std::max(content_bottom, lay.location.y + lay.size.height);
    lay.location.x -= p.parent_origin.x;
    lay.location.y -= p.parent_origin.y;
    tree.set_layout(p.node, lay);
  }
  pending_.clear();
}

}  // namespace quon::layout::engine::detail
