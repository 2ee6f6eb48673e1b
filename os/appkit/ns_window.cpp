// NSWindow's geometry, its content view's class and coordinates, and the pointer as the window
// sees it. The screens, window numbers and the pointer come from the simulated desktop
// (os/appkit/sim.cpp).
#include "os/appkit/ns_window.h"

#include <algorithm>

#include "os/appkit/sim.h"
#include "os/appkit/titlebar.h"

namespace os::appkit {

std::shared_ptr<Class> content_view_class() {
  static const std::shared_ptr<Class> cls = [] {
    auto c = objc::allocate_class_pair(objc::ns_object(), "QuonContentView");
    if (!c) return objc::get_class("QuonContentView");
    objc::register_class_pair(c);
    return c;
  }();
  return cls;
}

NSWindow::NSWindow()
    : window_number(sim::next_window_number()),
      content_view(std::make_shared<NSView>(content_view_class())) {
  content_view->window_ = this;
  content_view->layer = std::make_shared<ViewLayer>();
  sim::appearance::add_window(this);
}

NSWindow::~NSWindow() {
  sim::appearance::remove_window(this);
  sim::forget_titlebar(*this);
  if (content_view && content_view->window_ == this) content_view->window_ = nullptr;
}

std::optional<bool> NSWindow::standard_window_button_enabled(int kind) const {
  if (!(style_mask & kStyleTitled) || kind < 0 || kind > 2) return std::nullopt;
  const uint64_t needs[] = {kStyleClosable, kStyleMiniaturizable, kStyleResizable};
  return (style_mask & needs[kind]) != 0;
}

Point NSWindow::mouse_location_outside_of_event_stream() const {
  const Point p = mouse_location();
  return {p.x - frame.x, p.y - frame.y};
}

namespace {

void add_types(std::vector<std::string>& held, const std::vector<std::string>& types) {
  for (const std::string& t : types)
    if (std::find(held.begin(), held.end(), t) == held.end()) held.push_back(t);
}

}  // namespace

void NSWindow::register_for_dragged_types(const std::vector<std::string>& types) {
  add_types(dragged_types, types);
}

void NSView::register_for_dragged_types(const std::vector<std::string>& types) {
  add_types(dragged_types, types);
}

Rect NSView::frame() const {
  if (!window_) return {};
  const Rect content = window_->content_rect();
  const Rect& outer = window_->frame;
  return {content.x - outer.x, content.y - outer.y, content.width, content.height};
}

Rect NSView::bounds() const {
  const Rect f = frame();
  return {0, 0, f.width, f.height};
}

Point NSView::convert_point_from_window(Point p) const {
  const Rect f = frame();
  const Point local{p.x - f.x, p.y - f.y};
  return flipped ? Point{local.x, f.height - local.y} : local;
}

ToolTipTag NSView::add_tool_tip_rect(Rect rect, const std::shared_ptr<const NSString>& owner,
                                     void* user_data) {
  ++adds_;
  tool_tips_.push_back({++last_tag_, rect, owner, user_data});
  return last_tag_;
}

void NSView::remove_tool_tip(ToolTipTag tag) {
  ++removes_;
  std::erase_if(tool_tips_, [tag](const ToolTipRect& t) { return t.tag == tag; });
}

void NSView::remove_all_tool_tips() {
  ++remove_alls_;
  tool_tips_.clear();
}

Rect NSWindow::content_rect() const {
  if (!(style_mask & kStyleTitled) || (style_mask & (kStyleFullSizeContentView | kStyleFullScreen)))
    return frame;
  return {frame.x, frame.y, frame.width, std::max(0.0, frame.height - titlebar_height)};
}

void NSWindow::set_frame(const Rect& value, bool display) {
  ++frame_sets;
  last_frame_display = display;
  frame = value;
  if (frame_set) frame_set(value);
}

Rect NSWindow::frame_rect_for_content_rect(const Rect& content) const {
  if (!(style_mask & kStyleTitled) || (style_mask & (kStyleFullSizeContentView | kStyleFullScreen)))
    return content;
  return {content.x, content.y, content.width, content.height + titlebar_height};
}

std::optional<NSScreen> NSWindow::screen() const {
  std::optional<NSScreen> best;
  double most = 0;
  for (const NSScreen& s : screens()) {
    const double w =
        std::min(frame.x + frame.width, s.frame.x + s.frame.width) - std::max(frame.x, s.frame.x);
    const double h =
        std::min(frame.y + frame.height, s.frame.y + s.frame.height) - std::max(frame.y, s.frame.y);
    if (w <= 0 || h <= 0 || w * h <= most) continue;
    most = w * h;
    best = s;
  }
  return best;
}

Rect NSWindow::content_layout_rect() const {
  if (!(style_mask & kStyleTitled) || (style_mask & kStyleFullScreen)) return frame;
  return {frame.x, frame.y, frame.width, std::max(0.0, frame.height - titlebar_height)};
}

}  // namespace os::appkit
