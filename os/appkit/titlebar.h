// A titled window's title-bar views as AppKit keeps them: the three standard buttons (close,
// minimise, zoom), the title-bar view that holds them and the container that holds that view.
// Each is an object of its class, so that a class made at run time can take its place; the
// classes "NSTitlebarView" and "NSTitlebarContainerView" answer `layout` as AppKit does, the
// title-bar view putting the buttons back at their standard place (20 points apart from x 7,
// 6 points from the top, 14 x 16) and the container spanning the window's title bar. A button's
// frame is in the title-bar view's coordinates, the container's in the window's (origin at the
// bottom left).
#pragma once

#include <memory>

#include "os/appkit/ns_window.h"
#include "os/appkit/object_runtime.h"

namespace os::appkit {

class TitlebarView : public Object {
 public:
  explicit TitlebarView(std::shared_ptr<Class> cls) : Object(std::move(cls)) {}
  Rect frame;
  // setFrameOrigin:.
  void set_frame_origin(Point p) {
    frame.x = p.x;
    frame.y = p.y;
  }
  // superview: nil for the container.
  std::shared_ptr<TitlebarView> superview() const { return superview_.lock(); }
  // window: the window the view is in, nil once it is gone.
  const NSWindow* window() const { return window_; }

 private:
  friend struct TitlebarAccess;
  std::weak_ptr<TitlebarView> superview_;
  const NSWindow* window_ = nullptr;
};

// standardWindowButton: 0 close, 1 miniaturize, 2 zoom; nil for another kind, an untitled
// window or one whose buttons were removed.
std::shared_ptr<TitlebarView> standard_window_button(const NSWindow& window, int kind);

namespace sim {
// AppKit lays the window's title bar out again (a resize, leaving full screen): `layout` of the
// container, then of the title-bar view, through their classes.
void layout_titlebar(const NSWindow& window);
// The window has no buttons (made without decorations).
void remove_window_buttons(const NSWindow& window);
// The window is gone.
void forget_titlebar(const NSWindow& window);
}  // namespace sim

}  // namespace os::appkit
