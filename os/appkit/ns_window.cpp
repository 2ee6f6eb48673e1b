// NSWindow's geometry, its content view's class and coordinates, and the pointer as the window
// sees it. The screens, window numbers and the pointer come from the simulated desktop
// (os/appkit/sim.cpp).
#include "os/appkit/ns_window.h"

#include <algorithm>
#include <any>
#include <utility>

#include "os/appkit/sim.h"
#include "os/appkit/titlebar.h"

namespace os::appkit {

namespace {

// A class of the system, registered once with its methods.
std::shared_ptr<Class> system_class(const std::shared_ptr<Class>& superclass, const char* name,
                                    std::unordered_map<std::string, Method> methods) {
  if (auto known = objc::get_class(name)) return known;
  auto c = std::make_shared<Class>();
  c->name = name;
  c->superclass = superclass;
  c->methods = std::move(methods);
  objc::register_class_pair(c);
  return objc::get_class(name);
}

template <typename T>
T arg(const std::vector<std::any>& args, size_t i) {
  return i < args.size() ? std::any_cast<T>(args[i]) : T{};
}

NSWindow& as_window(Object& self) {
  return static_cast<NSWindow&>(self);
}

}  // namespace

std::shared_ptr<Class> view_class() {
  static const std::shared_ptr<Class> cls = system_class(
      objc::ns_object(), "NSView",
      {{"hitTest:", [](Object& self, std::vector<std::any> args) -> std::any {
          auto& view = static_cast<NSView&>(self);
          const Point p = arg<Point>(args, 0);
          const Rect f = view.frame();
          const bool in = p.x >= f.x && p.y >= f.y && p.x < f.x + f.width && p.y < f.y + f.height;
          return in ? &view : static_cast<NSView*>(nullptr);
        }}});
  return cls;
}

std::shared_ptr<Class> window_class() {
  using Args = std::vector<std::any>;
  static const std::shared_ptr<Class> cls = system_class(
      objc::ns_object(), "NSWindow",
      {
          {"contentView", [](Object& s, Args) -> std::any { return as_window(s).content_view; }},
          {"isVisible", [](Object& s, Args) -> std::any { return as_window(s).visible; }},
          {"occlusionState",
           [](Object& s, Args) -> std::any { return as_window(s).occlusion_state; }},
          {"backingScaleFactor",
           [](Object& s, Args) -> std::any { return as_window(s).backing_scale_factor; }},
          {"screen", [](Object& s, Args) -> std::any { return as_window(s).screen(); }},
          {"invalidateCursorRectsForView:",
           [](Object& s, Args) -> std::any {
             ++as_window(s).cursor_rect_invalidations;
             return {};
           }},
          {"frame", [](Object& s, Args) -> std::any { return as_window(s).frame; }},
          {"isKeyWindow", [](Object& s, Args) -> std::any { return as_window(s).is_key; }},
          {"inLiveResize", [](Object& s, Args) -> std::any { return as_window(s).in_live_resize; }},
          {"setTitle:",
           [](Object& s, Args a) -> std::any {
             as_window(s).title = arg<std::string>(a, 0);
             return {};
           }},
          {"setIgnoresMouseEvents:",
           [](Object& s, Args a) -> std::any {
             as_window(s).ignores_mouse_events = arg<bool>(a, 0);
             return {};
           }},
          {"setContentSize:",
           [](Object& s, Args a) -> std::any {
             NSWindow& w = as_window(s);
             const Size size = arg<Size>(a, 0);
             const Rect content = w.content_rect();
             // The top left stays where it is.
             Rect outer = w.frame_rect_for_content_rect(
                 {content.x, content.y + content.height - size.height, size.width, size.height});
             w.set_frame(outer, true);
             return {};
           }},
          {"setFrame:display:",
           [](Object& s, Args a) -> std::any {
             as_window(s).set_frame(arg<Rect>(a, 0), arg<bool>(a, 1));
             return {};
           }},
          {"setLevel:",
           [](Object& s, Args a) -> std::any {
             as_window(s).set_level(arg<int64_t>(a, 0));
             return {};
           }},
          {"setFrameOrigin:",
           [](Object& s, Args a) -> std::any {
             NSWindow& w = as_window(s);
             const Point p = arg<Point>(a, 0);
             w.set_frame({p.x, p.y, w.frame.width, w.frame.height}, false);
             return {};
           }},
          {"canBecomeKeyWindow",
           [](Object& s, Args) -> std::any {
             return (as_window(s).style_mask & kStyleTitled) != 0;
           }},
          {"canBecomeMainWindow",
           [](Object& s, Args) -> std::any {
             return (as_window(s).style_mask & kStyleTitled) != 0;
           }},
          {"constrainFrameRect:toScreen:",
           [](Object&, Args a) -> std::any {
             Rect r = arg<Rect>(a, 0);
             const auto screen = arg<std::optional<NSScreen>>(a, 1);
             if (!screen) return r;
             const Rect v = screen->visible_frame();
             if (r.y + r.height > v.y + v.height) r.y = v.y + v.height - r.height;
             return r;
           }},
          {"sendEvent:",
           [](Object& s, Args) -> std::any {
             ++as_window(s).events_sent;
             return {};
           }},
      });
  return cls;
}

std::shared_ptr<Class> panel_class() {
  static const std::shared_ptr<Class> cls = system_class(
      window_class(), "NSPanel",
      {{"canBecomeKeyWindow", [](Object&, std::vector<std::any>) -> std::any { return true; }}});
  return cls;
}

std::shared_ptr<Class> event_loop_window_class() {
  static const std::shared_ptr<Class> cls = system_class(window_class(), "EventLoopWindow", {});
  return cls;
}

std::shared_ptr<Class> content_view_class() {
  static const std::shared_ptr<Class> cls = [] {
    auto c = objc::allocate_class_pair(view_class(), "QuonContentView");
    if (!c) return objc::get_class("QuonContentView");
    objc::register_class_pair(c);
    return c;
  }();
  return cls;
}

NSWindow::NSWindow(std::shared_ptr<Class> cls)
    : Object(std::move(cls)),
      window_number(sim::next_window_number()),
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

void NSWindow::set_content_view(std::shared_ptr<NSView> view) {
  if (view == content_view) return;
  if (content_view && content_view->window_ == this) content_view->window_ = nullptr;
  if (view) view->remove_from_superview();
  content_view = std::move(view);
  if (content_view) content_view->window_ = this;
}

std::shared_ptr<NSWindow> NSView::held_window() const {
  return window_ ? window_->weak_from_this().lock() : nullptr;
}

void NSView::remove_from_superview() {
  NSWindow* w = std::exchange(window_, nullptr);
  if (w && w->content_view.get() == this) w->content_view.reset();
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
