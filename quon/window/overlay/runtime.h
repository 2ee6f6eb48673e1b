// The overlay's runtime as its host drives it: the window host's runtime entries plus the
// pointer entries, the press state and the pointer regions an overlay's panel is given, and
// the typed state that requests and the setup hook work on.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "os/ax/adapter.h"
#include "quon/element/tx.h"
#include "quon/platform/materials.h"
#include "quon/platform/panel_pointer.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/drag_out.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/window/host_runtime.h"

namespace quon::window::overlay {

// left, top, right, bottom in window points.
using Region = platform::Region;

class OverlayRuntime : public HostRecord {
 public:
  // Pointer entries, which keep the pointer and the press and hand each to the runtime's own
  // entry; positions in window points, `modifiers` the modifier word. A move answers whether
  // the overlay draws again: it changes hover or help (overlay_pointer_moved), or it queued work
  // for the runtime's turn.
  bool pointer_move(float x, float y);
  // Moves the runtime's pointer to (x, y) and answers whether that changed the overlay's hover
  // or help; a runtime without a record redraws on every move.
  virtual bool overlay_pointer_moved(float x, float y) {
    pointer_moved(x, y);
    return true;
  }
  void leave();
  void press(float x, float y, uint64_t modifiers = 0);
  void release(float x, float y);
  // The press ended without a release: a native drag-out took the pointer.
  void end_press() { pressed_ = false; }
  // A press or a drag is in progress.
  bool pressed() const { return pressed_; }
  // The last pointer position, none after the pointer left.
  std::optional<std::pair<float, float>> pointer;
  // Where the panel takes the pointer in regions mode.
  std::vector<Region> regions;
  // Whether the runtime watches live values; a hidden overlay's do not wake it.
  bool live_visible = false;

  // Whether a frame may leave the runtime's turn out: no poll hook, no pending wake times and
  // nothing queued, dirty or moving.
  virtual bool quiet() const { return !needs_frame() && !in_motion() && wake_times.empty(); }
  // A frame without a turn: the frame time moves to `now` seconds and the motion clock by
  // `step` seconds at the runtime's time scale. The paint list stands.
  virtual void advance_motion(double now, double step) {
    window().now = now;
    if (time_scale > 0) motion_time += step * double(time_scale);
  }
  double motion_time = 0;
  float time_scale = 1;

  // The system accent (light, dark, and both at half alpha) and the scroll-bar style; each
  // answers whether the value changed, and a change marks the runtime dirty.
  virtual bool set_accent(const std::array<Color, 4>& colours) {
    if (colours == accent_) return false;
    accent_ = colours;
    invalidate();
    return true;
  }
  const std::array<Color, 4>& accent() const { return accent_; }
  const std::array<uint8_t, 3>& scroll_bar_style() const { return scroll_bar_style_; }
  virtual bool set_scroll_bar_style(const std::array<uint8_t, 3>& style) {
    if (style == scroll_bar_style_) return false;
    scroll_bar_style_ = style;
    invalidate();
    return true;
  }

 private:
  bool pressed_ = false;
  std::array<Color, 4> accent_ = runtime::host::kDefaultAccent;
  std::array<uint8_t, 3> scroll_bar_style_{1, 0, 1};
};

template <class S>
class TypedRuntime : public OverlayRuntime {
 public:
  virtual S& state() = 0;
  // Runtime::update: one request on the state with a fresh record; true when it asks for a
  // frame.
  bool update(std::move_only_function<bool(S&, el::tx::Tx&)>& f) {
    el::tx::Tx tx;
    const bool asked = f(state(), tx);
    if (asked) this->invalidate();
    return asked;
  }
};

// The overlay's runtime as its host drives it: a frame turn runs the runtime's own frame (the
// commit, then the settle step that places what it laid out, steps motion and builds the paint
// list in the panel's pixels) while anything changed or moves; otherwise its idle turn, which
// builds the list only while work is pending.
template <class S>
class CoreTypedRuntime final : public TypedRuntime<S> {
 public:
  explicit CoreTypedRuntime(std::unique_ptr<runtime::Runtime<S>> rt) : rt_(std::move(rt)) {}
  S& state() override { return rt_->state; }
  // The record's own pointer and drag-out entries, as the main window's runtime has them.
  void pointer_pressed(uint64_t, float x, float y) override {
    record_entries::pointer_pressed(*rt_, this->window_state, x, y);
  }
  void pointer_moved(float x, float y) override { record_entries::pointer_moved(*rt_, x, y); }
  bool overlay_pointer_moved(float x, float y) override {
    return runtime::host::overlay_pointer_moved(*rt_, x, y);
  }
  void release_at(float x, float y) override {
    record_entries::release_at(*rt_, this->window_state, x, y);
  }
  void pointer_left() override { record_entries::pointer_left(*rt_); }
  // The record's key entries, as the main window's runtime has them.
  bool key_input(uint64_t word, std::optional<element::KeyEvent> key, std::optional<char32_t> base,
                 runtime::input::KeyFallback fallback = {}) override {
    return record_entries::key_input(*rt_, word, std::move(key), base, std::move(fallback));
  }
  void push_key_event(element::KeyEvent key) override {
    record_entries::push_key_event(*rt_, std::move(key));
  }
  bool key_up(element::KeyEvent key) override {
    return record_entries::key_up(*rt_, std::move(key));
  }
  bool modifiers_changed(uint64_t word) override {
    return record_entries::modifiers_changed(*rt_, word);
  }
  void set_modifier_word(uint64_t word) override { record_entries::set_modifier_word(*rt_, word); }
  bool text_input_active() const override { return record_entries::text_input_active(*rt_); }
  void set_window_active(bool active) override {
    record_entries::set_window_active(*rt_, this->window_state, active);
  }
  void allow_drag_out(bool allowed) override { rt_->host_state.drag_out_allowed = allowed; }
  std::optional<runtime::host::drag_out::Request> take_drag_out() override {
    return runtime::host::drag_out::take(*rt_);
  }
  std::shared_ptr<std::vector<runtime::input::DragEndEntry>> drag_outcomes() override {
    return rt_->inbox;
  }
  // What the entries queued in the record, and finished drag-outs, want a turn too.
  bool needs_frame() const override {
    return OverlayRuntime::needs_frame() || runtime::host::input_waiting(*rt_);
  }
  void finish_interaction(std::chrono::steady_clock::time_point presented,
                          std::optional<std::chrono::steady_clock::time_point> later) override {
    runtime::host::finish_interaction(*rt_, presented, later);
  }
  void turn(std::optional<double> t) override {
    namespace rh = runtime::host;
    runtime::Core& core = *rt_;
    const WindowState& w = this->window_state;
    rh::take_view(core, {w.view, w.scale, w.dark, w.materials_active});
    // The runtime's clock follows the host's: a running transition advances by the time since
    // the last turn.
    const double at = t.value_or(w.now);
    const double dt = std::fmax(0.0, at - core.now);
    if (this->dirty_ || this->relayout) rh::invalidate(core);
    // A wake that has come runs the whole turn, whose poll hook may change the state.
    const std::optional<double> wake = rh::earliest_wake(core);
    if (rh::dirty(core) || rh::relayout_pending(core) || rh::frame_wanted(core) ||
        rh::input_waiting(core) || (wake && *wake <= at))
      runtime::frame::run(*rt_, 0, dt);
    else
      rh::idle_turn(core, at);
    this->window_state.material_draws = core.paint_state.material_draws;
  }
  bool quiet() const override {
    return OverlayRuntime::quiet() && !rt_->poll && runtime::host::quiet(*rt_);
  }
  void advance_motion(double now, double step) override {
    this->window().now = now;
    runtime::host::advance_motion(*rt_, now, step);
  }
  // The runtime's last turn asked for another frame.
  bool in_motion() const override { return runtime::host::frame_wanted(*rt_); }
  // The runtime's own wakes count beside the record's: a poll hook that asks for a wake with no
  // motion running still gets its turn, and the change it reports its frame.
  std::optional<double> earliest_wake() const override {
    const std::optional<double> own = TypedRuntime<S>::earliest_wake();
    const std::optional<double> core = runtime::host::earliest_wake(*rt_);
    if (!own || !core) return own ? own : core;
    return std::fmin(*own, *core);
  }
  bool focused_input_concealed() const override {
    return quon::window::focused_input_concealed(*rt_);
  }
  std::span<const display::Instance> paint_list() const override { return rt_->paint_state.paint; }
  bool set_accent(const std::array<Color, 4>& colours) override {
    if (colours == rt_->host_state.accent) return false;
    runtime::host::set_accent(*rt_, colours);
    this->invalidate();
    return true;
  }
  bool set_scroll_bar_style(const std::array<uint8_t, 3>& style) override {
    if (!runtime::host::set_scroll_bar_style(*rt_, style)) return false;
    this->invalidate();
    return true;
  }
  runtime::Core* core() override { return rt_.get(); }
  text::Atlas& glyphs() override { return rt_->text->atlas(); }
  media::ImagePages& images() override { return rt_->images ? *rt_->images : none_; }
  runtime::Runtime<S>& runtime() { return *rt_; }

 private:
  std::unique_ptr<runtime::Runtime<S>> rt_;
  media::ImagePages none_;
};

}  // namespace quon::window::overlay
