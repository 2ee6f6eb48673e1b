// Creating the overlay panel, moving the view into it, showing, hiding and placing it.
#include "quon/platform/panel.h"

#include <algorithm>
#include <any>

#include "base/log.h"
#include "os/dispatch/main_queue.h"
#include "quon/platform/appearance_guard.h"

namespace quon::platform {

namespace ak = os::appkit;

namespace panel_impl {

// What a QuonOverlayPanel instance keeps.
struct Ivars {
  std::shared_ptr<bool> prewarming, fading;
  bool takes_keys = false;
  bool keep_chrome = false;
};

const Ivars* ivars_of(const ak::Object& self) {
  return std::any_cast<Ivars>(&self.ivars);
}

using Args = std::vector<std::any>;

}  // namespace panel_impl

std::shared_ptr<ak::Class> overlay_panel_class() {
  using namespace panel_impl;
  static const std::shared_ptr<ak::Class> cls = []() -> std::shared_ptr<ak::Class> {
    if (auto known = ak::objc::get_class("QuonOverlayPanel")) return known;
    const std::shared_ptr<ak::Class> super = ak::panel_class();
    auto c = ak::objc::allocate_class_pair(super, "QuonOverlayPanel");
    if (!c) return nullptr;
    const std::pair<const char*, ak::Method> methods[] = {
        {"canBecomeKeyWindow",
         [](ak::Object& self, Args) -> std::any {
           const Ivars* v = ivars_of(self);
           return v && v->takes_keys;
         }},
        {"canBecomeMainWindow", [](ak::Object&, Args) -> std::any { return false; }},
        {"occlusionState",
         [super](ak::Object& self, Args args) -> std::any {
           const Ivars* v = ivars_of(self);
           if (v && ((v->prewarming && *v->prewarming) || (v->fading && *v->fading)))
             return uint32_t{2};
           return self.send_super(*super, "occlusionState", std::move(args));
         }},
        {"constrainFrameRect:toScreen:",
         [super](ak::Object& self, Args args) -> std::any {
           const Ivars* v = ivars_of(self);
           if (v && v->keep_chrome)
             return self.send_super(*super, "constrainFrameRect:toScreen:", std::move(args));
           // An overlay may sit over the menu bar or partly off screen.
           return args.empty() ? std::any(ak::Rect{}) : args[0];
         }},
        {"sendEvent:",
         [super](ak::Object& self, Args args) -> std::any {
           if (panel_bridge::reattach(static_cast<const ak::NSWindow&>(self)))
             base::log_line("quon: ", "panel lost its view; reattached on input");
           return self.send_super(*super, "sendEvent:", std::move(args));
         }},
    };
    for (auto& [selector, method] : methods)
      if (!ak::objc::class_add_method(*c, selector, method)) return nullptr;
    ak::objc::register_class_pair(c);
    return c;
  }();
  return cls;
}

std::unique_ptr<Panel> Panel::create(const os::window::Window& window, bool interactive,
                                     PanelOptions options, std::function<void()> wake,
                                     bool keep_chrome, float width, float height) {
  using namespace panel_impl;
  if (!os::dispatch::is_main()) return nullptr;
  macos::appearance::install();
  const std::shared_ptr<ak::NSWindow> loop = window.ns_window();
  const std::shared_ptr<ak::NSView> view = loop ? loop->content_view : nullptr;
  if (!view || !view->window()) return nullptr;

  auto prewarming = std::make_shared<bool>(false), fading = std::make_shared<bool>(false);
  const std::shared_ptr<ak::Class> cls = overlay_panel_class();
  if (!cls) return nullptr;
  auto panel = std::make_shared<ak::NSWindow>(cls);
  panel->ivars = Ivars{prewarming, fading, options.takes_keys, keep_chrome};
  panel->is_panel = true;
  panel->style_mask =
      keep_chrome ? loop->style_mask | kStyleNonactivatingPanel : kStyleNonactivatingPanel;
  panel->frame = panel->frame_rect_for_content_rect({0, 0, double(width), double(height)});

  panel->released_when_closed = false;
  panel->floating_panel = true;
  panel->becomes_key_only_if_needed = !options.takes_keys;
  panel->hides_on_deactivate = false;
  panel->clear_background = true;
  panel->collection_behavior = kOverlayCollectionBehavior;
  panel->has_shadow = false;
  panel->set_level(kStatusWindowLevel + options.level_offset);
  if (keep_chrome) {
    panel->title = loop->title;
    panel->set_level(kFloatingWindowLevel);
    panel->has_shadow = loop->has_shadow;
    panel->content_min_size = loop->content_min_size;
    panel->content_max_size = loop->content_max_size;
    panel->set_frame(loop->frame, false);
  }
  panel->opaque = false;
  const PanelInput input = resolve_panel_input(options.input, interactive);
  panel->ignores_mouse_events = input != PanelInput::All;
  panel->accepts_mouse_moved_events = true;
  if (options.prewarm) {
    panel->alpha = 0;
    panel->ignores_mouse_events = true;
  }
  if (panel->window_number < 1) return nullptr;

  loop->set_content_view(nullptr);
  panel->set_content_view(view);

  std::unique_ptr<Panel> p(new Panel());
  Panel* self = p.get();
  p->pointer_ = std::make_shared<PanelPointer>(
      PanelWindow{
          .frame = [self] { return self->panel_->frame; },
          .ignores_mouse = [self] { return self->panel_->ignores_mouse_events; },
          .set_ignores_mouse = [self](bool on) { self->panel_->ignores_mouse_events = on; },
          .window_number = [self] { return self->window_number(); },
      },
      input, options.follow_pointer);
  p->pointer_->set_waker(wake);
  auto bridge =
      panel_bridge::install(loop, panel, view, keep_chrome ? nullptr : p->pointer_, keep_chrome);
  if (!bridge) {
    panel->set_content_view(nullptr);
    loop->set_content_view(view);
    return nullptr;
  }
  p->bridge_.emplace(std::move(*bridge));
  panel->delegate = loop->delegate;
  p->presence_ = std::make_unique<PanelPresence>(
      PresenceWindow{
          .is_visible = [self] { return self->panel_->visible; },
          .is_on_active_space = [self] { return self->panel_->on_active_space; },
          .order_front_regardless = [self] { self->panel_->order_front_regardless(); },
          .order_out = [self] { self->panel_->order_out(); },
          .set_alpha = [self](double a) { self->panel_->alpha = a; },
          .set_animator_alpha = [self](double a) { self->panel_->alpha = a; },
          .set_sharing_type = [self](uint8_t t) { self->panel_->sharing_type = t; },
          .collection_behavior = [self] { return self->panel_->collection_behavior; },
          .set_collection_behavior = [self](uint64_t b) { self->panel_->collection_behavior = b; },
          .set_ignores_mouse = [self](bool on) { self->panel_->ignores_mouse_events = on; },
          .resign_key = [self] { self->panel_->resign_key_window(); },
      },
      options.exclude_from_capture, prewarming, fading);
  p->prewarming_ = std::move(prewarming);
  p->fading_ = std::move(fading);
  p->follow_pointer_ = options.follow_pointer;
  p->options_ = std::move(options);
  p->panel_ = std::move(panel);
  p->window_ = loop;
  p->view_ = view;
  p->wake_ = std::move(wake);
  return p;
}

std::unique_ptr<Panel> Panel::adopt_window(const os::window::Window& window,
                                           const macos::WindowConfig& config, bool invisible,
                                           float width, float height) {
  PanelOptions options;
  options.takes_keys = true;
  options.prewarm = invisible;
  options.input = PanelInput::All;
  std::unique_ptr<Panel> p = create(window, true, options, nullptr, true, width, height);
  if (!p) return nullptr;
  if (config.capture_exclusion) p->set_capture_exclusion(*config.capture_exclusion);
  if (config.shadow) p->panel_->has_shadow = *config.shadow;
  if (config.level) p->panel_->send("setLevel:", {*config.level});
  if (config.collection_behavior) p->panel_->collection_behavior = *config.collection_behavior;
  return p;
}

Panel::~Panel() {
  if (!panel_) return;
  pointer_->reset_at_hide();
  panel_->delegate.reset();
  bridge_.reset();
  panel_->order_out();
  panel_->set_content_view(nullptr);
  if (window_ && view_) window_->set_content_view(view_);
}

void Panel::check_view() {
  if (panel_->content_view != view_ || view_->window() != panel_.get())
    if (panel_bridge::reattach(*panel_))
      base::log_line("quon: ", "panel lost its view; reattached");
  if (panel_bridge::take_reattached(*panel_)) pointer_->reset_after_reattach();
}

void Panel::show(std::chrono::nanoseconds fade) {
  check_view();
  shown_ = true;
  pointer_->set_shown(true, now());
  presence_->show(std::max(fade, std::chrono::nanoseconds(0)));
}

void Panel::hide(std::chrono::nanoseconds fade) {
  shown_ = false;
  pointer_->reset_at_hide();
  presence_->hide(std::max(fade, std::chrono::nanoseconds(0)));
}

void Panel::request_keys() {
  if (!options_.takes_keys) return;
  panel_->first_responder = view_;
  panel_->make_key_window();
}

bool Panel::occluded() const {
  const std::any state = panel_->send("occlusionState");
  const auto* s = std::any_cast<uint32_t>(&state);
  return !s || (*s & 2) == 0;
}

void Panel::observe_pointer(Instant at, bool polling_allowed) {
  check_view();
  pointer_->observe(at, polling_allowed);
}

std::optional<ak::Rect> Panel::rect(const macos::PlacementLayout& layout,
                                    const macos::Placement& placement) const {
  return macos::placement_frame(layout, placement, pointer_->screen());
}

void Panel::place(const macos::PlacementLayout& layout, const macos::Placement& placement) {
  const std::optional<ak::Rect> f = rect(layout, placement);
  if (!f || *f == panel_->frame) return;
  // The window layer keeps seeing the panel's geometry through its own window.
  window_->send("setFrame:display:", {*f, false});
  panel_->send("setFrame:display:", {*f, true});
  pointer_->moved(now());
}

}  // namespace quon::platform
