// Element cursors in the system's terms.
#include "quon/platform/cursor.h"

#include "os/appkit/cursor.h"

namespace quon::platform {
namespace {

bool same(const cursor::Cursor& a, const cursor::Cursor& b) {
  if (a.index() != b.index()) return false;
  if (const auto* k = std::get_if<cursor::Kind>(&a)) return *k == std::get<cursor::Kind>(b);
  const auto& x = std::get<1>(a);
  const auto& y = std::get<1>(b);
  return x == y || (x && y && *x == *y);
}

os::appkit::CursorShape shape_of(const cursor::Cursor& c) {
  using os::appkit::SystemCursor;
  if (const auto* image = std::get_if<1>(&c)) {
    if (!*image) return SystemCursor::Arrow;
    const cursor::CursorImage& i = **image;
    return os::appkit::CursorImage{i.rgba, i.width, i.height, i.hot_x, i.hot_y};
  }
  switch (std::get<cursor::Kind>(c)) {
    case cursor::Kind::PointingHand:
      return SystemCursor::PointingHand;
    case cursor::Kind::TextBeam:
      return SystemCursor::IBeam;
    case cursor::Kind::OpenHand:
      return SystemCursor::OpenHand;
    case cursor::Kind::ClosedHand:
      return SystemCursor::ClosedHand;
    case cursor::Kind::OperationNotAllowed:
      return SystemCursor::OperationNotAllowed;
    case cursor::Kind::ResizeLeftRight:
      return SystemCursor::ResizeLeftRight;
    case cursor::Kind::ResizeUpDown:
      return SystemCursor::ResizeUpDown;
    case cursor::Kind::Crosshair:
      return SystemCursor::Crosshair;
  }
  return SystemCursor::Arrow;  // the default kind, 10, and kinds without a system cursor
}

}  // namespace

void OsCursor::apply(uint64_t window, const cursor::Cursor& wanted, bool pointer_known) {
  if (pointer_known && window_ == window && applied_ && same(*applied_, wanted)) return;
  os::appkit::set_window_cursor(window, shape_of(wanted));
  window_ = window;
  applied_ = wanted;
}

}  // namespace quon::platform
