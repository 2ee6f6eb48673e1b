// Laying out an absolutely placed child against its container's padding box.
#pragma once

#include "quon/layout/engine/tree.h"

namespace quon::layout::engine::detail {

struct AbsoluteContext {
  Rect<float> border;           // the container's borders
  Size<float> padding_box;      // the containing block
  Point<float> content_origin;  // the container's content box, for the static position
  Size<float> content_size;
  // Where the static position sits in the content box per axis (0 start, 0.5 center, 1 end).
  Point<float> static_fraction;
};

Layout lay_out_absolute(LayoutTree& tree, NodeId child, const Style& style,
                        const AbsoluteContext& ctx);

// Border + padding (+ scroll-bar gutter) of a node, resolved against `cb_width`.
Rect<float> content_inset_of(const Style& style, std::optional<float> cb_width);

}  // namespace quon::layout::engine::detail
