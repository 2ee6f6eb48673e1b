// The simulated nonactivating panel and the desktop's routing of clicks between panels and
// the windows below them.
#include "quon/window/overlay/panel.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "os/sim/sim.h"
#include "os/window/sim.h"

namespace quon::window::overlay {
namespace {

namespace sim = os::window::sim;

struct Desk {
  std::mutex mutex;
  // Live panels with the order they were last shown in.
  std::vector<std::pair<Panel*, uint64_t>> panels;
  uint64_t shows = 0;
  os::window::PhysicalPosition pointer{};
  bool released = false;
};

Desk& desk() {
  static Desk d;
  return d;
}

const os::sim::OnReset reset_panels([] {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  d.shows = 0;
  d.pointer = {};
  d.released = false;
});

double scale_of(const sim::WindowState& w) {
  for (const auto& d : sim::displays())
    if (d.id == w.display) return d.scale > 0 ? d.scale : 1;
  return 1;
}

bool contains(const sim::WindowState& w, os::window::PhysicalPosition p) {
  return p.x >= w.position.x && p.y >= w.position.y && p.x < w.position.x + int64_t(w.size.width) &&
         p.y < w.position.y + int64_t(w.size.height);
}

}  // namespace

std::expected<std::unique_ptr<Panel>, std::string> Panel::adopt(
    std::shared_ptr<os::window::Window> window, SizePoints, bool interactive, const Placement&,
    std::function<void()> waker) {
  if (!window) return std::unexpected(std::string("no window to adopt"));
  std::unique_ptr<Panel> p(new Panel());
  p->window_ = std::move(window);
  p->waker_ = std::move(waker);
  p->interactive_ = interactive;
  p->mode_ = interactive ? 3 : 1;
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  d.panels.emplace_back(p.get(), 0);
  return p;
}

Panel::~Panel() {
  window_->set_visible(false);
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  std::erase_if(d.panels, [&](const auto& e) { return e.first == this; });
}

void Panel::show(std::chrono::nanoseconds fade) {
  fade_ = fade;
  shown_ = true;
  window_->set_visible(true);
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  for (auto& e : d.panels)
    if (e.first == this) e.second = ++d.shows;
}

void Panel::hide(std::chrono::nanoseconds fade) {
  fade_ = fade;
  shown_ = false;
  key_ = false;
  busy_ = false;
  regions_.clear();
  clicks_.clear();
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
  os::window::PhysicalPosition pointer;
  bool released = false;
  {
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
    pointer = d.pointer;
    released = std::exchange(d.released, false);
  }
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

// The simulated panel takes the frame the placement maths give.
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

namespace desktop {

std::optional<os::window::WindowId> window_at(os::window::PhysicalPosition point) {
  std::vector<std::pair<uint64_t, Panel*>> panels;
  {
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
    for (const auto& [p, order] : d.panels)
      panels.emplace_back(order, p);
  }
  std::sort(panels.begin(), panels.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<os::window::WindowId> skip;
  for (const auto& [order, p] : panels) {
    const os::window::WindowId id = p->window().id();
    skip.push_back(id);
    const auto w = sim::window(id);
    if (!w || !w->visible || !contains(*w, point)) continue;
    const double s = scale_of(*w);
    if (p->takes_pointer_at(float((point.x - w->position.x) / s),
                            float((point.y - w->position.y) / s)))
      return id;
  }
  auto ids = sim::windows();
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    if (std::find(skip.begin(), skip.end(), *it) != skip.end()) continue;
    const auto w = sim::window(*it);
    if (w && w->visible && !w->closed && contains(*w, point)) return *it;
  }
  return std::nullopt;
}

std::optional<os::window::WindowId> click(os::window::PhysicalPosition point) {
  const auto id = window_at(point);
  if (!id) return std::nullopt;
  const auto w = sim::window(*id);
  const double lx = point.x - w->position.x, ly = point.y - w->position.y;
  Panel* panel = nullptr;
  {
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
    for (const auto& [p, order] : d.panels)
      if (p->window().id() == *id) panel = p;
  }
  const double s = scale_of(*w);
  sim::send(*id, os::window::event::CursorMoved{lx, ly});
  if (panel) panel->queue_click(true, {float(lx / s), float(ly / s)});
  sim::send(*id, os::window::event::MouseInput{true, os::window::MouseButton::Left});
  if (panel) panel->queue_click(false, {float(lx / s), float(ly / s)});
  sim::send(*id, os::window::event::MouseInput{false, os::window::MouseButton::Left});
  return id;
}

void set_global_pointer(os::window::PhysicalPosition point, bool released) {
  std::vector<std::function<void()>> wakers;
  {
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
    d.pointer = point;
    d.released = d.released || released;
    for (const auto& [p, order] : d.panels)
      if (p->shown()) wakers.push_back(p->waker());
  }
  for (auto& w : wakers)
    if (w) w();
}

}  // namespace desktop

}  // namespace quon::window::overlay
