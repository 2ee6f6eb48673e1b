// The least behaviour of the runtime entries the window host calls.
#include "quon/window/host_runtime.h"

#include <algorithm>
#include <cmath>

#include "quon/runtime/core.h"
#include "quon/runtime/host/drag_out.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_requests.h"
#include "quon/runtime/host/window_entries.h"
#include "quon/runtime/input/input_time.h"

namespace quon::window {

void HostRuntime::frame(std::optional<double> t) {
  WindowState& w = window();
  if (t) w.now = *t;
  turn(t);
  ++w.frames;
  w.last_frame_time = w.now;
  turn_done();
  w.actions.clear();
  serve_clipboard();
}

bool HostRuntime::in_flight() const {
  if (in_motion() || input_queued()) return true;
  // The atlases are read only; the runtime hands them out for upload, hence not const.
  HostRuntime& self = const_cast<HostRuntime&>(*this);
  for (const auto& page : self.images().pages)
    if (page.dirty) return true;
  text::Atlas& atlas = self.glyphs();
  if (atlas.primary.dirty) return true;
  for (const auto& page : atlas.pages)
    if (page.dirty) return true;
  return false;
}

bool HostRuntime::key_input(uint64_t word, std::optional<element::KeyEvent> key,
                            std::optional<char32_t> base, runtime::input::KeyFallback fallback) {
  queue({.kind = InputRecord::Kind::Key,
         .word = word,
         .key = std::move(key),
         .base = base,
         .fallback = std::move(fallback)});
  return true;
}

void HostRuntime::push_key_event(element::KeyEvent key) {
  queue({.kind = InputRecord::Kind::KeyEvent, .key = std::move(key)});
}

bool HostRuntime::key_up(element::KeyEvent key) {
  queue({.kind = InputRecord::Kind::KeyUp, .key = std::move(key)});
  return true;
}

bool HostRuntime::modifiers_changed(uint64_t word) {
  queue({.kind = InputRecord::Kind::Modifiers, .word = word});
  return true;
}

void HostRuntime::set_modifier_word(uint64_t) {}

std::optional<TitlebarAnswer> HostRuntime::pointer_pressed(uint64_t modifiers, float x, float y,
                                                           float) {
  queue({.kind = InputRecord::Kind::Press, .word = modifiers, .x = x, .y = y});
  return std::nullopt;
}

void HostRuntime::pointer_moved(float x, float y) {
  queue({.kind = InputRecord::Kind::PointerMove, .x = x, .y = y});
}

void HostRuntime::release_at(float x, float y) {
  queue({.kind = InputRecord::Kind::Release, .x = x, .y = y});
}

void HostRuntime::secondary_pressed(float x, float y) {
  queue({.kind = InputRecord::Kind::SecondaryPress, .x = x, .y = y});
}

void HostRuntime::secondary_released(float x, float y) {
  queue({.kind = InputRecord::Kind::SecondaryRelease, .x = x, .y = y});
}

void HostRuntime::other_button(runtime::input::PointerButton button, bool pressed, float x,
                               float y) {
  queue({.kind = pressed ? InputRecord::Kind::Press : InputRecord::Kind::Release,
         .word = uint16_t(button),
         .x = x,
         .y = y});
}

void HostRuntime::pointer_left() {
  queue({.kind = InputRecord::Kind::PointerLeft});
}

void HostRuntime::wheel(const runtime::scroll::WheelInput& e) {
  queue({.kind = InputRecord::Kind::Wheel, .word = e.precise, .x = e.dx, .y = e.dy});
}

void HostRuntime::ime(runtime::host::ImeKind kind, std::string text,
                      std::optional<std::pair<size_t, size_t>>) {
  queue({.kind = InputRecord::Kind::Ime, .word = uint64_t(kind), .text = std::move(text)});
}

void HostRuntime::queue(InputRecord record) {
  if (!record.time) record.time = runtime::input::time::current();
  window().actions.push_back(std::move(record));
  invalidate();
}

bool HostRuntime::set_scroll_origin(float x, float y) {
  const std::pair<float, float> o{x, y};
  std::optional<std::pair<float, float>>& origin = window().scroll_origin;
  if (origin == o) return false;
  origin = o;
  invalidate();
  return true;
}

void HostRuntime::guard_height(float height) {
  const WindowState& w = window();
  if (w.viewport_set && w.frame_at_rest && std::fabs(height - w.view[1]) > 0.5f) request_relayout();
}

bool HostRuntime::take_view(float width, float height, float s) {
  WindowState& w = window();
  const bool changed = !w.viewport_set || w.view[0] != width || w.view[1] != height || w.scale != s;
  w.view = {width, height};
  w.scale = s;
  w.viewport_set = true;
  if (changed) {
    w.viewport_relayout = false;
    request_relayout();
    invalidate();
  }
  return changed;
}

CoreRuntime::CoreRuntime(runtime::Core& core, Options options) : core_(core), options_(options) {
  // The runtime places its images in an atlas over the pages this host uploads.
  runtime::host::use_image_atlas(core_);
  if (options_.native_help) runtime::host::use_native_help(core_);
  // The first turn commits.
  invalidate();
}

void CoreRuntime::turn(std::optional<double>) {
  namespace rh = runtime::host;
  const WindowState& w = window_;
  const double step = last_turn_ && w.now > *last_turn_ ? w.now - *last_turn_ : 0.0;
  last_turn_ = w.now;
  // The record's own turn commits what is dirty and, in motion or woken, advances it to this
  // frame's time; either builds the paint list once, in the record.
  const rh::Turned turned = rh::turn(core_, {.view = {w.view, w.scale, w.dark, w.materials_active},
                                             .now = w.now,
                                             .step = step,
                                             .wake_turns = options_.turn_on_wake});
  // What the turn's handlers asked of the window (a key's menu fallback among them) goes to the
  // host, which closes or minimises the window when it applies its requests.
  take_window_request(turned.window_request);
  if (turned.minimise) window_.minimise = true;
}

void CoreRuntime::take_window_request(std::optional<el::tx::WindowRequest> request) {
  if (request)
    window_.window_request =
        *request == el::tx::WindowRequest::Close ? WindowRequest::Close : WindowRequest::Quit;
}

std::span<const display::Instance> CoreRuntime::paint_list() const {
  return runtime::host::painted(core_).paint;
}

std::span<const display::SurfaceDraw> CoreRuntime::surface_draws() const {
  return runtime::host::painted(core_).surfaces;
}

std::span<const platform::MaterialDraw> CoreRuntime::material_draws() const {
  return runtime::host::painted(core_).materials;
}

bool CoreRuntime::in_motion() const {
  return runtime::host::in_motion(core_);
}

bool CoreRuntime::quiet() const {
  return HostRuntime::quiet() && !options_.polls && runtime::host::quiet(core_);
}

void CoreRuntime::advance_motion(double now, double step) {
  window_.now = now;
  // The motion clock is where this frame leaves it: the next turn steps on from here.
  last_turn_ = now;
  runtime::host::advance_motion(core_, now, step);
}

bool CoreRuntime::overlay_pointer_moved(float x, float y) {
  return runtime::host::overlay_pointer_moved(core_, x, y);
}

bool CoreRuntime::focused_input_concealed() const {
  return options_.reports_concealed_input && runtime::host::focused_input_concealed(core_);
}

bool CoreRuntime::set_accent(const std::array<Color, 4>& colours) {
  return runtime::host::set_system_accent(core_, colours);
}

bool CoreRuntime::set_scroll_bar_style(const element::scroll_bars::Style& style) {
  return runtime::host::set_scroll_bar_style(core_, style);
}

void CoreRuntime::connect_clipboard(std::function<void()> wake) {
  clipboard_.connect(std::move(wake));
}

void CoreRuntime::serve_clipboard() {
  // The in-memory clipboard answers at once: its paste and handler actions want a turn.
  if (runtime::host::serve_clipboard(core_, clipboard_)) invalidate();
}

bool CoreRuntime::collect_clipboard() {
  if (!runtime::host::collect_clipboard_answers(core_, clipboard_)) return false;
  invalidate();
  return true;
}

bool CoreRuntime::dirty() const {
  return runtime::host::dirty(core_);
}

void CoreRuntime::invalidate() {
  runtime::host::invalidate(core_);
}

void CoreRuntime::request_relayout() {
  runtime::host::request_relayout(core_);
}

bool CoreRuntime::relayout_pending() const {
  return runtime::host::relayout_pending(core_);
}

bool CoreRuntime::needs_frame() const {
  return input_queued() || runtime::host::needs_frame(core_);
}

runtime::host::RedrawDemand CoreRuntime::redraw_demand() const {
  using runtime::host::RedrawDemand;
  // A wake still ahead asks for no frame: the host paces by the earliest wake instead.
  if (input_queued() || dirty() || relayout_pending()) return RedrawDemand::Now;
  return runtime::host::redraw_demand(core_);
}

bool CoreRuntime::resize(float width, float height, float s) {
  guard_height(height);
  const bool changed = take_view(width, height, s);
  return runtime::host::resize(core_, width, height, s) || changed;
}

bool CoreRuntime::set_viewport(float width, float height, float s) {
  const bool changed = take_view(width, height, s);
  return runtime::host::set_viewport(core_, width, height, s) || changed;
}

std::array<float, 4> CoreRuntime::clear_color() const {
  if (window_.transparent) return {0, 0, 0, 0};
  return {0, 0, 0, 1};
}

std::optional<double> CoreRuntime::earliest_wake() const {
  return runtime::host::earliest_wake(core_);
}

bool CoreRuntime::poll_wakes() {
  return runtime::host::poll_wakes_at(core_, window_.now);
}

std::optional<std::string> CoreRuntime::take_title() {
  auto asked = runtime::host::take_title(core_);
  if (asked) window_.title = asked;
  return asked;
}

std::span<const platform::HelpRegion> CoreRuntime::help_regions() const {
  help_.clear();
  for (const auto& [r, text] : runtime::host::help_regions(core_))
    help_.push_back({{r.x0, r.y0, r.x1, r.y1}, text});
  return help_;
}

// The record's own entries: they run at once, and whatever they queued waits for the next turn.

bool CoreRuntime::key_input(uint64_t word, std::optional<element::KeyEvent> key,
                            std::optional<char32_t> base, runtime::input::KeyFallback fallback) {
  return runtime::host::key_input(core_, word, std::move(key), base, std::move(fallback));
}

void CoreRuntime::ime(runtime::host::ImeKind kind, std::string text,
                      std::optional<std::pair<size_t, size_t>> cursor) {
  runtime::host::ime(core_, kind, std::move(text), cursor);
}

void CoreRuntime::push_key_event(element::KeyEvent key) {
  runtime::host::push_key_event(core_, std::move(key));
}

bool CoreRuntime::key_up(element::KeyEvent key) {
  return runtime::host::key_up(core_, std::move(key));
}

bool CoreRuntime::modifiers_changed(uint64_t word) {
  return runtime::host::modifiers_changed(core_, word);
}

void CoreRuntime::set_modifier_word(uint64_t word) {
  runtime::host::set_modifier_word(core_, word);
}

bool CoreRuntime::text_input_active() const {
  return runtime::host::text_input_active(core_);
}

void CoreRuntime::set_window_active(bool active) {
  runtime::host::set_window_active(core_, active);
  // The application's activation hook may have asked for a window request.
  take_window_request(runtime::host::take_window_request(core_));
}

bool CoreRuntime::window_active() const {
  return runtime::host::window_active(core_);
}

void CoreRuntime::set_double_click_interval(double seconds) {
  runtime::host::set_double_click_interval(core_, seconds);
}

std::optional<double> CoreRuntime::click_clock() const {
  if (!window_.origin) return std::nullopt;
  return runtime::input::time::Instant::from(*window_.origin).seconds();
}

std::optional<TitlebarAnswer> CoreRuntime::pointer_pressed(uint64_t, float x, float y,
                                                           float titlebar_band) {
  return runtime::host::press(core_, x, y, titlebar_band, click_clock());
}

void CoreRuntime::allow_drag_out(bool allowed) {
  runtime::host::allow_drag_out(core_, allowed);
}

std::optional<runtime::host::drag_out::Request> CoreRuntime::take_drag_out() {
  return runtime::host::drag_out::take(core_);
}

std::shared_ptr<std::vector<runtime::input::DragEndEntry>> CoreRuntime::drag_outcomes() {
  return core_.inbox;
}

void CoreRuntime::pointer_moved(float x, float y) {
  runtime::host::pointer_moved(core_, x, y);
}

void CoreRuntime::release_at(float x, float y) {
  runtime::host::release(core_, x, y, click_clock());
}

void CoreRuntime::secondary_pressed(float x, float y) {
  runtime::host::secondary_press(core_, x, y);
}

void CoreRuntime::secondary_released(float x, float y) {
  runtime::host::secondary_release(core_, x, y);
}

void CoreRuntime::other_button(runtime::input::PointerButton button, bool pressed, float x,
                               float y) {
  runtime::host::other_button(core_, button, pressed, x, y);
}

void CoreRuntime::pointer_left() {
  runtime::host::pointer_left(core_);
}

void CoreRuntime::wheel(const runtime::scroll::WheelInput& event) {
  runtime::host::wheel(core_, event);
}

void CoreRuntime::wheel_outside(element::GesturePhase phase) {
  runtime::host::wheel_outside(core_, phase);
}

void CoreRuntime::magnify(float value, float x, float y, element::GesturePhase phase) {
  runtime::host::magnify(core_, value, x, y, phase);
}

void CoreRuntime::rotate(float value, float x, float y, element::GesturePhase phase) {
  runtime::host::rotate(core_, value, x, y, phase);
}

void CoreRuntime::smart_magnify(float x, float y) {
  runtime::host::smart_magnify(core_, x, y);
}

void CoreRuntime::touch(uint64_t id, runtime::host::TouchPhase phase, float x, float y,
                        double time) {
  runtime::host::touch(core_, id, phase, x, y, time);
}

bool CoreRuntime::touch_followed() const {
  return runtime::host::touch_followed(core_);
}

void CoreRuntime::file_drag(InputRecord r) {
  namespace rh = runtime::host;
  const std::array<float, 2> at{r.x, r.y};
  switch (r.kind) {
    case InputRecord::Kind::DragEnter:
      if (!rh::file_drag_active(core_))
        rh::file_drag_enter(core_, std::move(r.paths), at);
      else
        rh::file_drag_moved(core_, at);
      break;
    case InputRecord::Kind::DragMove:
      rh::file_drag_moved(core_, at);
      break;
    case InputRecord::Kind::Drop:
      rh::file_drag_dropped(core_, std::move(r.paths), at);
      break;
    default:
      rh::file_drag_cancelled(core_);
      break;
  }
}

void CoreRuntime::finish_interaction(std::chrono::steady_clock::time_point presented,
                                     std::optional<std::chrono::steady_clock::time_point> later) {
  runtime::host::finish_interaction(core_, presented, later);
}

std::optional<std::array<float, 4>> CoreRuntime::ime_caret() const {
  return runtime::host::ime_caret(core_);
}

text::Atlas& CoreRuntime::glyphs() {
  return core_.text->atlas();
}

media::ImagePages& CoreRuntime::images() {
  return core_.images ? *core_.images : no_images_;
}

}  // namespace quon::window
