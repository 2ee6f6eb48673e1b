// Laying out absolutely placed boxes against their containing block's padding box.
#pragma once

#include <vector>

#include "quon/layout/engine/tree.h"

namespace quon::layout::engine::detail {

// Border + padding (+ scroll-bar gutter) of a node, resolved against `cb_width`.
Rect<float> content_inset_of(const Style& style, std::optional<float> cb_width);

// Where a self-alignment puts a box in its room: 0 start, 0.5 center, 1 end.
float self_fraction(Align a);

// A node's absolutely placed children and the pending ones its in-flow children reported.
// The containing block is the nearest positioned ancestor: a positioned node (or the root)
// places them against its padding box, a static one hands them on in its output.
class AbsoluteBoxes {
 public:
  void add_child(NodeId child, const StaticPosition& static_position) {
    pending_.push_back({child, {0, 0}, static_position});
  }
  // The pending descendants of an in-flow child whose border box sits at `location`.
  void adopt(Point<float> location,
             const std::shared_ptr<const std::vector<PendingAbsolute>>& descendants);
  // `size` is the node's border box and `cb_width` what its borders resolve against. Placed
  // boxes widen `content_right` and `content_bottom` (border-box coordinates).
  void finish(LayoutTree& tree, const Style& style, Size<float> size, std::optional<float> cb_width,
              bool contains, LayoutOutput& out, float& content_right, float& content_bottom);

 private:
  std::vector<PendingAbsolute> pending_;
};

}  // namespace quon::layout::engine::detail
