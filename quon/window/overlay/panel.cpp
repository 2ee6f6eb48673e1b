// The nonactivating panel: its modes, regions, click ring and pointer observation, with the
// window server's routing of clicks between panels and the windows below them.
#include "quon/window/overlay/panel.h"

#include <algorithm>
#include <cmath>

#include "os/window/panel.h"

namespace quon::window::overlay {

std::expected<std::unique_ptr<Panel>, std::string> Panel::adopt(
    std::shared_ptr<os::window::Window> window, SizePoints, bool interactive, const Placement&,
    std::function<void()> waker) {
  if (!window) return std::unexpected(std::string("no window to adopt"));
  std::unique_ptr<Panel> p(new Panel());
  p->window_ = std::move(window);
  p->waker_ = std::move(waker);
  p->interactive_ = interactive;
  p->mode_ = interactive ? 3 : 1;
  Panel* panel = p.get();
  p->routing_ = os::window::add_panel(
      p->window_->id(),
      {.takes_pointer_at = [panel](float x, float y) { return panel->takes_pointer_at(x, y); },
       .clicked =
           [panel](bool pressed, float x, float y) {
             panel->queue_click(pressed, {x, y});
           },
       .wake = p->waker_});
  return p;
}

Panel::~Panel() {
  window_->set_visible(false);
  os::window::remove_panel(routing_);
}

void Panel::show(std::chrono::nanoseconds fade) {
  fade_ = fade;
  shown_ = true;
  window_->set_visible(true);
  os::window::set_panel_shown(routing_, true);
}

void Panel::hide(std::chrono::nanoseconds fade) {
  fade_ = fade;
  shown_ = false;
  key_ = false;
  busy_ = false;
  regions_.clear();
  clicks_.clear();
  os::window::set_panel_shown(routing_, false);
  // A fading panel stays on screen until its fade ends, when the host hides the window.
  if (fade <= std::chrono::nanoseconds(0)) window_->set_visible(false);
}

bool Panel::occluded() const {
  return window_->occluded();
}

int32_t Panel::window_number() const {
  if (auto ns = window_->ns_window(); ns && ns->window_number != 0) return ns->window_number;
  return int32_t(window_->id());
}

uint8_t Panel::set_capture_exclusion(bool excluded) {
  capture_excluded_ = excluded;
  return excluded ? 2 : 0;
}

void Panel::request_keys(bool accepts_keys) {
  if (!accepts_keys) return;
  key_ = true;
  window_->focus_window();
}

bool Panel::takes_pointer_at(float x, float y) const {
  if (!shown_) return false;
  switch (mode_) {
    case 2:
      return std::any_of(regions_.begin(), regions_.end(), [&](const Region& r) {
        return x >= r[0] && y >= r[1] && x < r[2] && y < r[3];
      });
    case 3:
      return true;
    default:
      return false;
  }
}

void Panel::queue_click(bool pressed, Click click) {
  if (pressed) busy_ = true;
  clicks_.emplace_back(pressed, click);
}

std::optional<Click> Panel::take_click(bool pressed) {
  auto it = std::find_if(clicks_.begin(), clicks_.end(),
                         [&](const auto& c) { return c.first == pressed; });
  if (it == clicks_.end()) return std::nullopt;
  const Click c = it->second;
  clicks_.erase(it);
  return c;
}

std::optional<os::window::Instant> Panel::observe_pointer(os::window::Instant now, bool visible) {
  if (!shown_ || !visible) {
    observe_at_.reset();
    return std::nullopt;
  }
  if (observe_at_ && now < *observe_at_) return observe_at_;
  const auto [pointer, released] = os::window::take_global_pointer();
  const auto origin = window_->outer_position().value_or(os::window::PhysicalPosition{});
  const double s = window_->scale_factor() > 0 ? window_->scale_factor() : 1;
  const Click at{float((pointer.x - origin.x) / s), float((pointer.y - origin.y) / s)};
  const bool moved = !last_position_ || *last_position_ != pointer;
  if (released) pending_release_ = at;
  if (moved) pending_move_ = at;
  last_position_ = pointer;
  // The simulated pointer only moves when the desktop says so, and the desktop wakes every
  // shown panel then: a pointer at rest needs no further look.
  if (moved || released)
    observe_at_ = now + kObservePeriod;
  else
    observe_at_.reset();
  return observe_at_;
}

// The panel takes the frame the placement maths give.
std::optional<PointRect> Panel::rect(const os::window::ActiveLoop& loop, const OverlayFrame& frame,
                                     const Placement& placement,
                                     const std::optional<OverlayRect>& rect) const {
  return macos::overlay_rect(loop, frame, placement, rect);
}

void Panel::place(const os::window::ActiveLoop& loop, const OverlayFrame& frame,
                  const Placement& placement, const std::optional<OverlayRect>& rect) {
  const auto origin = placement::position(loop, frame, placement, rect);
  if (!origin || window_->outer_position() == origin) return;
  window_->set_outer_position(*origin);
}

}  // namespace quon::window::overlay
