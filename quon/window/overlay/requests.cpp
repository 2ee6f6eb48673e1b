// Merging a request block's frame options into the overlay's frame record.
#include "quon/window/overlay/requests.h"

namespace quon::window::overlay {

FrameMerge merge_frame(const OverlayFrame& current, SizePoints requested, const FrameRequest& r) {
  FrameMerge out{current, requested, r.rect_or_placement};
  if (r.size) {
    out.frame.width = r.size->width;
    out.frame.height = r.size->height;
    out.requested = *r.size;
  }
  if (r.y_margin) out.frame.y_margin = *r.y_margin;
  if (r.h_align) {
    out.frame.h_align = r.h_align->first;
    out.frame.x_margin = r.h_align->second;
  }
  if (r.from_bottom) out.frame.from_bottom = *r.from_bottom;
  // A NaN in the request never compares equal, so it counts as a change.
  out.changed = out.changed || !(out.frame == current) || !(out.requested == requested);
  return out;
}

}  // namespace quon::window::overlay
