// The root entry, hidden subtrees and the default child dispatch.
#include <algorithm>

#include "quon/layout/engine/absolute.h"
#include "quon/layout/engine/algorithms.h"
#include "quon/layout/engine/content_limits.h"
#include "quon/layout/engine/resolve.h"

namespace quon::layout::engine {

void compute_root_layout(LayoutTree& tree, NodeId root, Size<AvailableSpace> available) {
  // Room that is not a finite, non-negative amount is treated as the nearest one that is.
  for (AvailableSpace* a : {&available.width, &available.height})
    if (a->is_definite()) a->value = detail::non_negative_length(a->value);
  Style style = tree.style(root);
  OptSize parent{available.width.as_option(), available.height.as_option()};
  auto pb = detail::resolve_padding_border(style, parent.width);
  auto sizes = detail::resolve_size_styles(style, parent, pb);
  detail::resolve_content_widths(tree, root, style, parent, sizes);
  OptSize known{detail::clamp_opt(sizes.size.width, sizes.min.width, sizes.max.width),
                detail::clamp_opt(sizes.size.height, sizes.min.height, sizes.max.height)};
  // A block-level root with an auto width fills the room, as the initial containing block's
  // child does.
  bool block = style.display == Display::Block || style.display == Display::FlowRoot ||
               style.display == Display::Grid;
  Rect<float> margin = detail::resolve_margin(style, parent.width);
  if (block && !known.width && available.width.is_definite())
    known.width =
        detail::clamp_opt(std::max(available.width.value - margin.left - margin.right, 0.0f),
                          sizes.min.width, sizes.max.width);
  bool content_height = false;
  if (detail::has_content_width_limits(style) || detail::has_content_height_limits(style)) {
    // The root cannot resolve content keywords of its own: its width is decided here, and
    // its height held by them at that width.
    if (!known.width) {
      float w = detail::measure_child_size(tree, root, known, parent, available,
                                           SizingMode::InherentSize, AbsoluteAxis::Horizontal);
      known.width =
          std::max(detail::clamp_opt(w, sizes.min.width, sizes.max.width), pb.horizontal());
    }
    content_height = detail::hold_height_by_content_limits(tree, root, style, known, parent,
                                                           available.width, sizes);
  }
  LayoutInput in;
  in.known_dimensions = known;
  in.height_indefinite = content_height;
  in.parent_size = parent;
  in.available_space = available;
  in.sizing_mode = SizingMode::InherentSize;
  in.run_mode = RunMode::PerformLayout;
  in.axis = RequestedAxis::Both;
  LayoutOutput out = tree.compute_child_layout(root, in);
  // With no positioned ancestor, an absolutely placed box takes the root as its containing
  // block.
  if (out.absolute_descendants) {
    detail::AbsoluteBoxes absolutes;
    absolutes.adopt({0, 0}, out.absolute_descendants);
    float unused_right = 0, unused_bottom = 0;
    absolutes.finish(tree, style, out.size, parent.width, true, out, unused_right, unused_bottom);
  }
  Layout lay;
  lay.size = out.size;
  lay.location = {margin.left, margin.top};
  if (style.display == Display::None) {
    lay = {};
  } else {
    lay.content_inset = detail::content_inset_of(style, parent.width);
  }
  tree.set_layout(root, lay);
}

LayoutOutput compute_hidden_layout(LayoutTree& tree, NodeId node) {
  tree.cache_clear(node);
  tree.set_layout(node, Layout{});
  uint32_t n = tree.child_count(node);
  for (uint32_t i = 0; i < n; ++i)
    compute_hidden_layout(tree, tree.child(node, i));
  return LayoutOutput{};
}

LayoutOutput dispatch_child_layout(LayoutTree& tree, NodeId node, const LayoutInput& input,
                                   const MeasureFunction* measure) {
  if (input.run_mode == RunMode::HiddenLayout) return compute_hidden_layout(tree, node);
  Display display = tree.display(node);
  if (display == Display::None) return compute_hidden_layout(tree, node);
  bool leaf = tree.child_count(node) == 0;
  return compute_cached_layout(tree, node, input, [&] {
    if (leaf) return compute_leaf_layout(tree.style(node), input, measure);
    switch (display) {
      case Display::Grid:
        return compute_grid_layout(tree, node, input);
      case Display::Block:
      case Display::FlowRoot:
        return compute_block_layout(tree, node, input);
      default:
        return compute_flexbox_layout(tree, node, input);
    }
  });
}

}  // namespace quon::layout::engine
