// Content-sized minimum and maximum sizes, measured by the parent before it sizes the child.
#include "quon/layout/engine/content_limits.h"

#include <algorithm>

namespace quon::layout::engine::detail {

namespace {

// Measured with no height, so that the ratio does not give the width.
float ratio_min_width(LayoutTree& tree, NodeId node, OptSize parent, float pb) {
  float w = measure_child_size(tree, node, {}, parent,
                               {AvailableSpace::min_content(), AvailableSpace::max_content()},
                               SizingMode::ContentSize, AbsoluteAxis::Horizontal);
  return std::max(w, pb);
}

}  // namespace

float floor_ratio_width(LayoutTree& tree, NodeId node, const Style& style, const LayoutInput& in,
                        float width) {
  Resolved pb = resolve_padding_border(style, in.parent_size.width);
  OptF max = resolve_size_styles(style, in.parent_size, pb).max.width;
  return std::max(width,
                  min_opt(ratio_min_width(tree, node, in.parent_size, pb.horizontal()), max));
}

void resolve_content_widths(LayoutTree& tree, NodeId node, const Style& style, OptSize parent,
                            SizeStyles& sizes) {
  bool ratio_min = has_ratio_min_width(style) && sizes.size.height;
  if (!has_content_width_limits(style) && !ratio_min) return;
  float pb = resolve_padding_border(style, parent.width).horizontal();
  if (ratio_min)
    sizes.min.width = min_opt(ratio_min_width(tree, node, parent, pb), sizes.max.width);
  auto measure = [&](Dimension::Kind kind) {
    AvailableSpace probe = kind == Dimension::Kind::MinContent ? AvailableSpace::min_content()
                                                               : AvailableSpace::max_content();
    float w = measure_child_size(tree, node, {std::nullopt, sizes.size.height}, parent,
                                 {probe, AvailableSpace::max_content()}, SizingMode::ContentSize,
                                 AbsoluteAxis::Horizontal);
    return std::max(w, pb);
  };
  if (style.min_size.width.is_content_keyword())
    sizes.min.width = measure(style.min_size.width.kind);
  if (style.max_size.width.is_content_keyword())
    sizes.max.width = measure(style.max_size.width.kind);
}

float content_height(LayoutTree& tree, NodeId node, OptF width, OptSize parent,
                     AvailableSpace room) {
  return measure_child_size(
      tree, node, {width, std::nullopt}, parent,
      {width ? AvailableSpace::definite(*width) : room, AvailableSpace::max_content()},
      SizingMode::ContentSize, AbsoluteAxis::Vertical);
}

namespace {

// The content height at `width`, at least the box's padding and border.
float floored_content_height(LayoutTree& tree, NodeId node, const Style& style, OptF width,
                             OptSize parent, AvailableSpace room) {
  float pb = resolve_padding_border(style, parent.width).vertical();
  return std::max(content_height(tree, node, width, parent, room), pb);
}

void write_content_heights(const Style& style, float h, SizeStyles& sizes) {
  if (style.min_size.height.is_content_keyword()) sizes.min.height = h;
  if (style.max_size.height.is_content_keyword()) sizes.max.height = h;
}

}  // namespace

void resolve_content_heights(LayoutTree& tree, NodeId node, const Style& style, OptF width,
                             OptSize parent, AvailableSpace room, SizeStyles& sizes) {
  if (!has_content_height_limits(style)) return;
  write_content_heights(style, floored_content_height(tree, node, style, width, parent, room),
                        sizes);
}

bool hold_height_by_content_limits(LayoutTree& tree, NodeId node, const Style& style,
                                   OptSize& known, OptSize parent, AvailableSpace room,
                                   SizeStyles& sizes) {
  if (!has_content_height_limits(style)) return false;
  float pb = resolve_padding_border(style, parent.width).vertical();
  float h = floored_content_height(tree, node, style, known.width, parent, room);
  write_content_heights(style, h, sizes);
  if (known.height) {
    known.height = std::max(clamp_opt(*known.height, sizes.min.height, sizes.max.height), pb);
    return false;
  }
  float held = std::max(clamp_opt(h, sizes.min.height, sizes.max.height), pb);
  if (held == h) return false;
  known.height = held;
  return true;
}

}  // namespace quon::layout::engine::detail
