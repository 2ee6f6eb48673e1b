// The drag pointer from the window's pointer outside the event stream.
#include "quon/platform/drop_pointer.h"

namespace quon::platform {

std::optional<DropPointer::Point> DropPointer::sample(const os::window::Window& window) {
  const auto ns = window.ns_window();
  if (!ns || !ns->content_view) return std::nullopt;
  const os::appkit::NSView& view = *ns->content_view;
  if (view.window() != ns.get()) return std::nullopt;
  os::appkit::Point p =
      view.convert_point_from_window(ns->mouse_location_outside_of_event_stream());
  // An unflipped view counts y up from its bottom edge.
  if (!view.flipped) p.y = view.bounds().height - p.y;
  return Point{float(p.x), float(p.y)};
}

}  // namespace quon::platform
