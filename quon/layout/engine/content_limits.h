// Minimum and maximum sizes given as min-content or max-content: the parent resolves them to
// the child's content sizes, since a box laid out at a size its parent chose never sees them.
#pragma once

#include "quon/layout/engine/resolve.h"

namespace quon::layout::engine::detail {

inline bool has_content_width_limits(const Style& s) {
  return s.min_size.width.is_content_keyword() || s.max_size.width.is_content_keyword();
}
inline bool has_content_height_limits(const Style& s) {
  return s.min_size.height.is_content_keyword() || s.max_size.height.is_content_keyword();
}

// The box's content width under each keyword (border box, at its styled height), written
// into `sizes` wherever the style names one; percentages resolve against `parent`.
void resolve_content_widths(LayoutTree& tree, NodeId node, const Style& style, OptSize parent,
                            SizeStyles& sizes);

// In the block axis both keywords are the box's content height at its width: `width` when it
// is decided, else what fits `room`.
float content_height(LayoutTree& tree, NodeId node, OptF width, OptSize parent,
                     AvailableSpace room);

// Writes the content height at `width` into `sizes` for the keywords the style names.
void resolve_content_heights(LayoutTree& tree, NodeId node, const Style& style, OptF width,
                             OptSize parent, AvailableSpace room, SizeStyles& sizes);

// Once the width is decided: resolves the height keywords as above and holds `known.height` by
// them. An auto height is set to the content height
// held by them when that moves it, since the box cannot resolve them itself; the result then
// says the height is a content size, not a definite one.
bool hold_height_by_content_limits(LayoutTree& tree, NodeId node, const Style& style,
                                   OptSize& known, OptSize parent, AvailableSpace room,
                                   SizeStyles& sizes);

}  // namespace quon::layout::engine::detail
