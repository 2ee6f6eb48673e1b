// The overlay panel's pointer: evaluation, capture, monitors and the input trace.
#include "quon/platform/panel_pointer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "quon/platform/cursor.h"
#include "quon/platform/overlay_trace.h"

namespace quon::platform {

namespace panel_pointer_impl {

// A float in the debug notation the trace uses: whole numbers keep ".0".
template <typename F>
std::string debug_float(F v) {
  if (std::isnan(v)) return "NaN";
  std::string s = fmt::format("{}", v);
  if (s.find_first_of(".eni") == std::string::npos) s += ".0";
  return s;
}

std::string debug_point(double x, double y) {
  return "CGPoint { x: " + debug_float(x) + ", y: " + debug_float(y) + " }";
}

bool inside_frame(float x, float y, const os::appkit::Rect& frame) {
  return x >= 0 && y >= 0 && x < float(frame.width) && y < float(frame.height);
}

// The strict lower and inclusive upper y edge: AppKit's y grows upwards.
bool screen_holds(const os::appkit::Rect& f, const os::appkit::Point& p) {
  return f.x <= p.x && p.x < f.x + f.width && f.y < p.y && p.y <= f.y + f.height;
}

}  // namespace panel_pointer_impl

using namespace panel_pointer_impl;

const char* panel_input_name(PanelInput input) {
  switch (input) {
    case PanelInput::Legacy:
      return "Legacy";
    case PanelInput::None:
      return "None";
    case PanelInput::Regions:
      return "Regions";
    case PanelInput::All:
      return "All";
  }
  return "None";
}

PanelInput resolve_panel_input(PanelInput input, bool interactive) {
  if (input != PanelInput::Legacy) return input;
  return interactive ? PanelInput::All : PanelInput::None;
}

bool inside_regions(std::span<const Region> regions, float x, float y) {
  return std::any_of(regions.begin(), regions.end(), [&](const Region& r) {
    return r[0] <= x && r[1] <= y && x < r[2] && y < r[3];
  });
}

PanelPointer::PanelPointer(PanelWindow window, PanelInput input, bool follow_pointer)
    : window_(std::move(window)), input_(input), follow_pointer_(follow_pointer) {}

PanelPointer::~PanelPointer() {
  remove_monitors();
}

std::pair<float, float> PanelPointer::local_point(const os::appkit::Rect& frame,
                                                  const os::appkit::Point& mouse) const {
  return {float(mouse.x - frame.x), float(frame.y + frame.height - mouse.y)};
}

bool PanelPointer::takes_at(float x, float y) const {
  return captured_ || input_ == PanelInput::All ||
         (input_ == PanelInput::Regions && inside_regions(regions_, x, y));
}

bool PanelPointer::hit(float x, float y) const {
  return takes_at(x, y);
}

void PanelPointer::set_shown(bool shown, Instant now) {
  shown_ = shown;
  if (shown) {
    align_monitors(now);
    evaluate(now, true);
  }
}

void PanelPointer::set_regions(std::vector<Region> regions, Instant now) {
  if (regions == regions_) return;
  regions_ = std::move(regions);
  trace("regions");
  if (shown_) evaluate(now, false);
}

void PanelPointer::set_input(PanelInput input, Instant now) {
  input_ = input;
  align_monitors(now);
  if (shown_) evaluate(now, true);
}

void PanelPointer::set_follow_pointer(bool on, Instant now) {
  follow_pointer_ = on;
  align_monitors(now);
}

void PanelPointer::set_cursor(std::optional<cursor::Cursor> wanted, Instant now) {
  const bool had = cursor_.has_value();
  cursor_ = std::move(wanted);
  if (cursor_)
    set_system_cursor(*cursor_);
  else if (had)
    set_system_cursor(cursor::Cursor(cursor::Kind::Arrow));
  if (had != cursor_.has_value()) align_monitors(now);
}

std::optional<std::pair<float, float>> PanelPointer::take_click(bool pressed) {
  if (clicks_.empty() || clicks_.front().pressed != pressed) return std::nullopt;
  const Click c = clicks_.front();
  clicks_.pop_front();
  return std::pair{c.x, c.y};
}

void PanelPointer::pointer_released(Instant now) {
  captured_ = std::any_of(clicks_.begin(), clicks_.end(), [](const Click& c) { return c.pressed; });
  up_since_.reset();
  align_monitors(now);
  if (shown_) evaluate(now, true);
}

void PanelPointer::observe(Instant now, bool polling_allowed) {
  if (!shown_) return;
  if (input_ == PanelInput::None && !follow_pointer_ && !captured_ && !cursor_) return;
  if (polling_allowed && poll_deadline_ && *poll_deadline_ <= now) {
    poll_deadline_ = now + kPanelPollPeriod;
    trace("poll");
  }
  evaluate(now, false);
}

uint8_t PanelPointer::global_pointer() const {
  if (!follow_pointer_ && input_ != PanelInput::Regions) return 1;
  return global_ && local_ ? 1 : 4;
}

void PanelPointer::reset_at_hide() {
  shown_ = false;
  poll_deadline_.reset();
  remove_monitors();
  captured_ = false;
  pending_.reset();
  last_.reset();
  released_.reset();
  inside_ = false;
  clicks_.clear();
  up_since_.reset();
  if (std::exchange(cursor_, std::nullopt)) set_system_cursor(cursor::Cursor(cursor::Kind::Arrow));
}

void PanelPointer::reset_after_reattach() {
  captured_ = false;
  clicks_.clear();
  up_since_.reset();
  if (last_) released_ = last_;
}

namespace panel_pointer_impl {

std::chrono::nanoseconds capture_grace(const std::deque<Click>& clicks) {
  const bool release_queued =
      std::any_of(clicks.begin(), clicks.end(), [](const Click& c) { return !c.pressed; });
  return release_queued ? std::chrono::nanoseconds(kCaptureUpGraceQueued)
                        : std::chrono::nanoseconds(kCaptureUpGrace);
}

}  // namespace panel_pointer_impl

std::optional<PanelPointer::Instant> PanelPointer::capture_check_at() const {
  if (!captured_ || !up_since_) return std::nullopt;
  return *up_since_ + capture_grace(clicks_);
}

void PanelPointer::evaluate(Instant now, bool wake) {
  const os::appkit::Point mouse = os::appkit::mouse_location();
  const uint64_t buttons = os::appkit::pressed_mouse_buttons();
  const os::appkit::Rect frame = window_.frame();
  const auto [x, y] = local_point(frame, mouse);

  // A capture whose release never reached the panel ends by itself where the button came up.
  if ((buttons & 1) || !captured_) {
    up_since_.reset();
  } else {
    if (!up_since_) {
      up_since_ = now;
      up_at_ = {x, y};
    }
    if (now - *up_since_ >= capture_grace(clicks_)) {
      captured_ = false;
      clicks_.clear();
      up_since_.reset();
      released_ = up_at_;
    }
  }

  const bool ignore = !takes_at(x, y);
  if (window_.ignores_mouse() != ignore) {
    window_.set_ignores_mouse(ignore);
    trace("flip");
  }

  const bool was_inside = std::exchange(inside_, inside_frame(x, y, frame));
  bool screen_changed = false;
  if (follow_pointer_) {
    for (const os::appkit::NSScreen& s : os::appkit::screens()) {
      if (!screen_holds(s.frame, mouse)) continue;
      screen_changed = screen_ != s.number;
      screen_ = s.number;
      break;
    }
  }
  if (!inside_ && !was_inside && !captured_ && !screen_changed) return;
  if (last_ == std::pair{x, y}) return;
  last_ = std::pair{x, y};
  pending_ = std::pair{x, y};
  if (wake && wake_) wake_();
}

bool PanelPointer::needs_monitors() const {
  return follow_pointer_ || input_ == PanelInput::Regions || captured_ || cursor_.has_value();
}

void PanelPointer::align_monitors(Instant now) {
  if (!shown_) return;
  if (input_ == PanelInput::Regions) {
    if (!poll_deadline_) poll_deadline_ = now;
  } else {
    poll_deadline_.reset();
  }
  if (!needs_monitors()) {
    remove_monitors();
    return;
  }
  if (monitors_installed()) return;
  global_ = os::appkit::add_global_monitor(
      kPanelMonitorMask, [this](const os::appkit::NSEvent& e) { global_event(e); });
  local_ = os::appkit::add_local_monitor(
      kPanelMonitorMask,
      [this](const os::appkit::NSEvent& e) -> std::optional<os::appkit::NSEvent> {
        return local_event(e, e.location_x, e.location_y);
      });
  evaluate(now, true);
}

void PanelPointer::remove_monitors() {
  if (auto g = std::exchange(global_, std::nullopt)) os::appkit::remove_monitor(*g);
  if (auto l = std::exchange(local_, std::nullopt)) os::appkit::remove_monitor(*l);
}

void PanelPointer::cursor_check() {
  if (!cursor_) return;
  const os::appkit::Rect frame = window_.frame();
  const auto [x, y] = local_point(frame, os::appkit::mouse_location());
  if (inside_frame(x, y, frame) && takes_at(x, y)) {
    set_system_cursor(*cursor_);
  } else {
    cursor_.reset();
    set_system_cursor(cursor::Cursor(cursor::Kind::Arrow));
  }
}

void PanelPointer::global_event(const os::appkit::NSEvent& event) {
  trace("global", &event, event.location_x, event.location_y);
  cursor_check();
  if (wake_) wake_();
}

std::optional<os::appkit::NSEvent> PanelPointer::local_event(const os::appkit::NSEvent& event,
                                                             double x, double y_from_bottom) {
  trace("local", &event, x, y_from_bottom);
  cursor_check();
  const bool on_panel = window_.window_number && event.window_number != 0 &&
                        int64_t(event.window_number) == window_.window_number();
  const bool button = event.type == os::appkit::EventType::LeftMouseDown ||
                      event.type == os::appkit::EventType::LeftMouseUp;
  if (on_panel && button) {
    const float px = float(x), py = float(window_.frame().height - y_from_bottom);
    if (takes_at(px, py)) {
      const bool pressed = event.type == os::appkit::EventType::LeftMouseDown;
      if (pressed) {
        captured_ = true;
        up_since_.reset();
      }
      clicks_.push_back({pressed, px, py});
    }
  }
  if (wake_) wake_();
  return event;
}

std::string PanelPointer::trace_line(const char* source, const os::appkit::NSEvent* event,
                                     double event_x, double event_y) const {
  const os::appkit::Rect frame = window_.frame();
  const os::appkit::Point mouse = os::appkit::mouse_location();
  const auto [x, y] = local_point(frame, mouse);
  std::string regions = "[";
  for (size_t i = 0; i < regions_.size(); ++i) {
    const Region& r = regions_[i];
    regions += fmt::format("{}[{}, {}, {}, {}]", i ? ", " : "", debug_float(r[0]),
                           debug_float(r[1]), debug_float(r[2]), debug_float(r[3]));
  }
  regions += "]";
  return fmt::format(
      "overlay-input source={} window={} kind={} event={} cursor={} local=({}, {}) "
      "frame=CGRect {{ origin: {}, size: CGSize {{ width: {}, height: {} }} }} input={} "
      "buttons={} captured={} ignore={} regions={}",
      source, window_.window_number ? window_.window_number() : 0,
      event ? unsigned(event->type) : 0u, debug_point(event ? event_x : 0, event ? event_y : 0),
      debug_point(mouse.x, mouse.y), debug_float(x), debug_float(y), debug_point(frame.x, frame.y),
      debug_float(frame.width), debug_float(frame.height), panel_input_name(input_),
      os::appkit::pressed_mouse_buttons(), captured_,
      window_.ignores_mouse && window_.ignores_mouse(), regions);
}

void PanelPointer::trace(const char* source, const os::appkit::NSEvent* event, double ex,
                         double ey) const {
  if (!overlay_trace_input()) return;
  base::log_line("", trace_line(source, event, ex, ey));
}

}  // namespace quon::platform
