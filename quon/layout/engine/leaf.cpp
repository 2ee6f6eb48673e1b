// The leaf algorithm: a node without children sized by its style and its measure function.
#include <algorithm>

#include "quon/layout/engine/algorithms.h"
#include "quon/layout/engine/resolve.h"

namespace quon::layout::engine {

LayoutOutput compute_leaf_layout(const Style& style, const LayoutInput& in,
                                 const MeasureFunction* measure) {
  using detail::OptF;
  detail::OpenedNode opened = detail::open_node(style, in);
  const detail::Resolved& pb = opened.pb;
  const detail::SizeStyles& sizes = opened.sizes;
  Rect<float> margin = detail::resolve_margin(style, in.parent_size.width);
  detail::ScrollbarGutter gutter = detail::scrollbar_gutter(style);
  float inset_w = pb.horizontal() + gutter.right, inset_h = pb.vertical() + gutter.bottom;

  OptSize node_size = detail::or_(in.known_dimensions, detail::or_(opened.pinned, opened.styled));
  node_size = detail::apply_aspect_ratio(node_size, style.aspect_ratio);
  if (in.run_mode == RunMode::ComputeSize && node_size.width && node_size.height) {
    return LayoutOutput::from_size(
        {std::max(*node_size.width, inset_w), std::max(*node_size.height, inset_h)});
  }

  Size<float> content{0, 0};
  if (measure && *measure && (!node_size.width || !node_size.height)) {
    auto axis_avail = [&](OptF known, AvailableSpace a, float margins, OptF lo, OptF hi,
                          float inset) {
      AvailableSpace r = known ? AvailableSpace::definite(*known) : detail::sub(a, margins);
      r = detail::clamp_opt(r, lo, hi);
      return detail::sub(r, inset);
    };
    Size<AvailableSpace> avail{
        axis_avail(node_size.width, in.available_space.width, margin.left + margin.right,
                   sizes.min.width, sizes.max.width, inset_w),
        axis_avail(node_size.height, in.available_space.height, margin.top + margin.bottom,
                   sizes.min.height, sizes.max.height, inset_h)};
    if (avail.width.is_definite()) avail.width.value = std::max(avail.width.value, 0.0f);
    if (avail.height.is_definite()) avail.height.value = std::max(avail.height.value, 0.0f);
    OptSize known_content{detail::sub(node_size.width, inset_w),
                          detail::sub(node_size.height, inset_h)};
    content = (*measure)(known_content, avail);
    // A measure that answers NaN, infinity or a negative size cannot break the layout.
    content = {detail::non_negative_length(content.width),
               detail::non_negative_length(content.height)};
  }
  Size<float> size{node_size.width.value_or(content.width + inset_w),
                   node_size.height.value_or(content.height + inset_h)};
  if (!node_size.width || !node_size.height) {
    // A measured dimension gives the other one when the box keeps an aspect ratio.
    OptSize s{node_size.width, node_size.height};
    if (!s.width && !s.height) s.width = size.width;
    s = detail::apply_aspect_ratio(s, style.aspect_ratio);
    size = {s.width.value_or(size.width), s.height.value_or(size.height)};
  }
  size.width = std::max(detail::clamp_opt(size.width, sizes.min.width, sizes.max.width), inset_w);
  size.height =
      std::max(detail::clamp_opt(size.height, sizes.min.height, sizes.max.height), inset_h);
  LayoutOutput out = LayoutOutput::from_size(size);
  out.content_right = content.width + pb.padding.left + pb.border.left + pb.padding.right;
  out.content_bottom = content.height + pb.padding.top + pb.border.top + pb.padding.bottom;
  out.margins_can_collapse_through = size.height == 0 && content.height == 0 && inset_h == 0;
  return out;
}

}  // namespace quon::layout::engine
