// The nonactivating panel: show and hide, its pointer logic over the window's content frame,
// and the window server's routing of clicks between panels and the windows below them.
#include "quon/window/overlay/panel.h"

#include <algorithm>
#include <cmath>

#include "os/appkit/ns_window.h"
#include "os/window/panel.h"

namespace quon::window::overlay {

std::expected<std::unique_ptr<Panel>, std::string> Panel::adopt(
    std::shared_ptr<os::window::Window> window, SizePoints, bool interactive, const Placement&,
    std::function<void()> waker, std::function<os::window::Instant()> now) {
  if (!window) return std::unexpected(std::string("no window to adopt"));
  std::unique_ptr<Panel> p(new Panel());
  p->window_ = std::move(window);
  p->waker_ = std::move(waker);
  p->now_ = std::move(now);
  p->interactive_ = interactive;
  Panel* panel = p.get();
  const platform::PanelInput input =
      platform::resolve_panel_input(platform::PanelInput::Legacy, interactive);
  p->ignores_mouse_ = input != platform::PanelInput::All;
  p->pointer_ = std::make_unique<platform::PanelPointer>(
      platform::PanelWindow{
          .frame = [panel] { return panel->frame(); },
          .ignores_mouse = [panel] { return panel->ignores_mouse_; },
          .set_ignores_mouse = [panel](bool on) { panel->ignores_mouse_ = on; },
          .window_number = [panel] { return int64_t(panel->window_number()); },
      },
      input, false);
  p->pointer_->set_waker(p->waker_);
  p->presence_ = std::make_unique<platform::PanelPresence>(
      platform::PresenceWindow{
          .is_visible = [panel] { return panel->window_->is_visible(); },
          .is_on_active_space = [] { return true; },
          .order_front_regardless = [panel] { panel->window_->set_visible(true); },
          .order_out = [panel] { panel->window_->set_visible(false); },
          .set_alpha = [panel](double a) { panel->alpha_ = a; },
          .set_animator_alpha = [panel](double a) { panel->alpha_ = a; },
          .set_sharing_type = [panel](uint8_t t) { panel->sharing_ = t; },
          .collection_behavior = [panel] { return panel->collection_behavior_; },
          .set_collection_behavior = [panel](uint64_t b) { panel->collection_behavior_ = b; },
          .set_ignores_mouse = [panel](bool on) { panel->ignores_mouse_ = on; },
          .resign_key = [panel] { panel->key_ = false; },
      },
      false);
  p->routing_ = os::window::add_panel(
      p->window_->id(),
      {.takes_pointer_at = [panel](float x, float y) { return panel->takes_pointer_at(x, y); },
       .wake = p->waker_});
  return p;
}

Panel::~Panel() {
  pointer_->reset_at_hide();
  presence_.reset();
  window_->set_visible(false);
  os::window::remove_panel(routing_);
}

os::window::Instant Panel::now() const {
  return now_ ? now_() : std::chrono::steady_clock::now();
}

os::appkit::Rect Panel::frame() const {
  const auto ns = window_->ns_window();
  if (!ns) return {};
  return ns->content_rect();
}

void Panel::show(std::chrono::nanoseconds fade) {
  fade_ = fade;
  shown_ = true;
  os::window::set_panel_shown(routing_, true);
  pointer_->set_shown(true, now());
  presence_->show(std::max(fade, std::chrono::nanoseconds(0)));
}

void Panel::hide(std::chrono::nanoseconds fade) {
  fade_ = fade;
  shown_ = false;
  pointer_->reset_at_hide();
  os::window::set_panel_shown(routing_, false);
  // A fading panel stays on screen until its fade's completion (or the host's own hide when
  // the fade is due) orders it out.
  presence_->hide(std::max(fade, std::chrono::nanoseconds(0)));
}

bool Panel::occluded() const {
  // A prewarmed or fading panel reports itself visible.
  return !presence_->reports_visible() && window_->occluded();
}

int32_t Panel::window_number() const {
  if (auto ns = window_->ns_window(); ns && ns->window_number != 0) return ns->window_number;
  return int32_t(window_->id());
}

uint8_t Panel::set_capture_exclusion(bool excluded) {
  return presence_->set_capture_exclusion(excluded);
}

void Panel::request_keys(bool accepts_keys) {
  if (!accepts_keys) return;
  key_ = true;
  window_->focus_window();
}

void Panel::set_input(uint8_t mode) {
  const platform::PanelInput input =
      mode >= 1 && mode <= 3 ? platform::PanelInput(mode) : platform::PanelInput::None;
  pointer_->set_input(input, now());
}

void Panel::set_cursor(std::optional<os::window::CursorIcon> cursor) {
  // The overlay asks only for the arrow over its parts that take the pointer.
  pointer_->set_cursor(cursor ? std::optional(cursor::Cursor(cursor::Kind::Arrow)) : std::nullopt,
                       now());
}

std::optional<os::window::CursorIcon> Panel::cursor() const {
  if (!pointer_->cursor()) return std::nullopt;
  return os::window::CursorIcon::Default;
}

bool Panel::takes_pointer_at(float x, float y) const {
  return shown_ && pointer_->hit(x, y);
}

std::optional<Click> Panel::take_click(bool pressed) {
  const auto at = pointer_->take_click(pressed);
  if (!at) return std::nullopt;
  return Click{at->first, at->second};
}

std::optional<os::window::Instant> Panel::observe_pointer(os::window::Instant now, bool visible) {
  pointer_->observe(now, visible);
  return observe_at();
}

std::optional<os::window::Instant> Panel::observe_at() const {
  // The desktop wakes shown panels whenever the pointer moves, so the poll needs no timer of
  // its own here; a capture whose button is up is looked at again when its grace ends.
  if (!shown_) return std::nullopt;
  return pointer_->capture_check_at();
}

std::optional<Click> Panel::take_pending_release() {
  const auto at = pointer_->take_released();
  if (!at) return std::nullopt;
  return Click{at->first, at->second};
}

std::optional<Click> Panel::take_pending_move() {
  const auto at = pointer_->take_pending();
  if (!at) return std::nullopt;
  return Click{at->first, at->second};
}

std::optional<os::appkit::Rect> Panel::rect(const OverlayFrame& frame, const Placement& placement,
                                            const std::optional<OverlayRect>& rect) const {
  return platform::macos::placement_frame(
      placement::layout_of(frame), placement::placement_of(placement, rect), pointer_->screen());
}

void Panel::place(const OverlayFrame& frame, const Placement& placement,
                  const std::optional<OverlayRect>& r) {
  const std::optional<os::appkit::Rect> f = rect(frame, placement, r);
  const auto ns = window_->ns_window();
  if (!f || !ns || *f == ns->frame) return;
  // The panel is the event-loop window's own NSWindow here: one frame moves both.
  ns->set_frame(*f, true);
  if (shown_) pointer_->moved(now());
}

}  // namespace quon::window::overlay
