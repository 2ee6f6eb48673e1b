// Another application's drag over the simulated window: its dragging info at a point of the
// content view (points from the top left), entering, moving, leaving and dropping.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/appkit/dragging_info.h"
#include "os/window/sim.h"

namespace quon::window::test_rig {

// A pasteboard item holding a file URL of the path.
inline os::appkit::DraggingItem file_item(const std::string& path) {
  return {{"public.file-url"}, {{"public.file-url", "file://" + path}}, {}};
}

// The info of a drag at (x, y) in the content view of window 1.
inline os::appkit::DraggingInfo drag_at(float x, float y,
                                        std::vector<os::appkit::DraggingItem> items) {
  os::appkit::DraggingInfo info;
  info.items = std::move(items);
  const auto view = os::window::sim::content_view(1);
  if (!view) {
    ADD_FAILURE() << "no content view";
    return info;
  }
  const os::appkit::Rect f = view->frame();
  info.location = {f.x + x, f.y + f.height - y};
  return info;
}

// The user drags the items to (x, y), leaves, or drops there.
inline void drag_over(const os::appkit::DraggingInfo& info) {
  if (const auto view = os::window::sim::content_view(1)) os::appkit::sim::drops::move(*view, info);
}
inline void drag_out_of(const os::appkit::DraggingInfo& info) {
  if (const auto view = os::window::sim::content_view(1)) os::appkit::sim::drops::exit(*view, info);
}
inline bool drop_on(const os::appkit::DraggingInfo& info) {
  const auto view = os::window::sim::content_view(1);
  return view && os::appkit::sim::drops::drop(*view, info);
}

}  // namespace quon::window::test_rig
