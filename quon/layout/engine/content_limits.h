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

// An auto width that comes from the height through the aspect ratio has the content's
// min-content width as its automatic minimum, unless the box scrolls.
inline bool has_ratio_min_width(const Style& s) {
  return usable_aspect_ratio(s.aspect_ratio) && s.size.width.kind == Dimension::Kind::Auto &&
         s.min_size.width.kind == Dimension::Kind::Auto && !is_scroll_container(s.overflow_x) &&
         !is_scroll_container(s.overflow_y);
}

// The box's content width under each keyword (border box, at its styled height), written
// into `sizes` wherever the style names one; percentages resolve against `parent`. A width
// the aspect ratio gives from a definite height gets its automatic minimum there too.
void resolve_content_widths(LayoutTree& tree, NodeId node, const Style& style, OptSize parent,
                            SizeStyles& sizes);

// `width`, which the aspect ratio gave from the height, held at least at the content's
// min-content width within the max width (the automatic minimum of `has_ratio_min_width`).
float floor_ratio_width(LayoutTree& tree, NodeId node, const Style& style, const LayoutInput& in,
                        float width);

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
