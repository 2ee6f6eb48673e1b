// The runtime as the window host drives it: an interface of the frame turn, input and window
// entries the host calls, over the window's state the host keeps. CoreRuntime answers them
// from a runtime record through the runtime's host API, keeping no copy of what the record
// holds; the main window's host and the overlays' drive it alike.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quon/clipboard/clipboard.h"
#include "quon/display/instance.h"
#include "quon/media/image_pages.h"
#include "quon/platform/materials.h"
#include "quon/platform/native_help.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/window_entries.h"
#include "quon/runtime/input/input_time.h"
#include "quon/text/atlas.h"
#include "quon/window/keys.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::window {

// What the host handed to the runtime's input entries, in order, as queued actions.
struct InputRecord {
  enum class Kind : uint8_t {
    Key,
    KeyEvent,
    Modifiers,
    PointerMove,
    PointerLeft,
    Press,
    Release,
    Wheel,
    DragEnter,
    DragMove,
    Drop,
    DropCancel,
    Ime,
    KeyUp,
    SecondaryPress,
    SecondaryRelease,
  } kind = Kind::Key;
  uint64_t word = 0;  // packed key word or modifier word
  std::optional<element::KeyEvent> key{};
  std::optional<char32_t> base{};
  runtime::input::KeyFallback fallback{};  // a menu's fallback for a key press
  float x = 0, y = 0;
  std::vector<std::string> paths{};
  std::string text{};
  // The input time the action carries (the thread's input-time scope).
  std::optional<runtime::input::time::Instant> time{};
};

// What a primary press on the title bar asks of the window.
using runtime::host::TitlebarAnswer;

// A window frame the runtime asked for: a size in points and/or centring.
struct FrameRequest {
  std::optional<std::pair<float, float>> size;
  bool center = false;
  bool animate = false;
  float duration = 0.3f;  // the spring of an animated size, seconds
  float delay = 0;        // before it starts, seconds
};

enum class WindowRequest : uint8_t { None, Close, Quit };

// The window's own state, which the host keeps between turns: what it told the runtime of the
// window (its view, appearance, surface and visibility), the input it queued for the next turn,
// the frame count and clock, and the window's requests the host answers.
struct WindowState {
  bool visible = false;
  bool frame_at_rest = true;
  bool viewport_relayout = false;
  bool blend = false;
  bool transparent = false;
  bool dark = false;
  bool materials_active = false;
  std::array<float, 2> view{};  // logical width and height
  float scale = 1;
  bool viewport_set = false;
  uint64_t frames = 0;
  std::optional<std::chrono::steady_clock::time_point> origin;
  double now = 0;
  std::optional<double> last_frame_time;
  std::vector<InputRecord> actions;  // queued, taken by the frame turn
  WindowRequest window_request = WindowRequest::None;
  bool minimise = false;
  std::optional<FrameRequest> frame_request;
  // The width the window's chrome takes from the title bar (its buttons), points.
  float titlebar_inset = 0;
  std::optional<std::pair<float, float>> scroll_origin;
  // The title the window shows: the last the runtime asked for.
  std::optional<std::string> title;
};

// The runtime as the window host reaches it. It keeps no state of its own: the window's state is
// the implementation's `window()`, and what the runtime holds it answers itself.
class HostRuntime {
 public:
  virtual ~HostRuntime() = default;

  // The runtime record behind the host's entries, for tooling that reads it; none here.
  virtual runtime::Core* core() { return nullptr; }

  // The window's state the host keeps.
  virtual WindowState& window() = 0;
  virtual const WindowState& window() const = 0;

  // Runtime::frame: the frame turn at `t` seconds from the time origin, or the runtime's
  // clock. Counts the turn and takes the queued input; the paint list is where the turn left
  // it. The clipboard work the turn left is served after it.
  void frame(std::optional<double> t);

  // The clipboard: the wake a backend calls from any thread once it answered or decided a
  // write, the work of the last turn handed to the backend, and the answers taken in (true
  // when anything came).
  virtual void connect_clipboard(std::function<void()>) {}
  virtual void serve_clipboard() {}
  virtual bool collect_clipboard() { return false; }
  // Runtime::needs_frame: queued actions, a dirty tree or pending requests.
  virtual bool needs_frame() const = 0;
  // Runtime::redraw_demand: now when work is pending, soon while wakes or motion need frames.
  virtual runtime::host::RedrawDemand redraw_demand() const = 0;
  // Whether motion runs that the next frames show: the window keeps being paced until it
  // settles.
  virtual bool in_motion() const = 0;
  // Whether a change waits for the next turn.
  virtual bool dirty() const = 0;
  // Something the window shows changed outside a frame: the next turn commits.
  virtual void invalidate() = 0;
  // The next turn lays out again.
  virtual void request_relayout() = 0;
  virtual bool relayout_pending() const = 0;
  // Runtime::resize: the viewport entry with the height guard of a window frame at rest.
  virtual bool resize(float width, float height, float scale) = 0;
  // Runtime::set_viewport.
  virtual bool set_viewport(float width, float height, float scale) = 0;
  // Runtime::clear_color: all zero for a transparent surface.
  virtual std::array<float, 4> clear_color() const = 0;
  // The earliest wake, in seconds from the time origin.
  virtual std::optional<double> earliest_wake() const = 0;
  // Runtime::poll_wakes: drops due wakes; true when one was due.
  virtual bool poll_wakes() = 0;
  // The title the runtime asked for since the last take, which the window then shows.
  virtual std::optional<std::string> take_title() = 0;
  // The paint list of the last frame turn, where the turn left it.
  virtual std::span<const display::Instance> paint_list() const = 0;
  // The native-surface draws of that paint list.
  virtual std::span<const display::SurfaceDraw> surface_draws() const = 0;
  // The system materials that paint list leaves to the window, in device pixels.
  virtual std::span<const platform::MaterialDraw> material_draws() const = 0;
  virtual text::Atlas& glyphs() = 0;
  virtual media::ImagePages& images() = 0;

  // Whether work is in flight that the next frame shows although the paint list is the same:
  // queued input, running motion, and dirty marks of the glyph and image atlases.
  bool in_flight() const;
  // The runtime's pointer and key entries, in window points. Here each is queued as a record
  // for the frame turn; a runtime record takes them at once. Those that answer tell whether a
  // redraw is needed.
  virtual bool key_input(uint64_t word, std::optional<element::KeyEvent> key,
                         std::optional<char32_t> base, runtime::input::KeyFallback fallback = {});
  virtual void push_key_event(element::KeyEvent key);
  virtual bool key_up(element::KeyEvent key);
  virtual bool modifiers_changed(uint64_t word);
  virtual void set_modifier_word(uint64_t word);
  // A primary press, measured against the title bar's band (points): what it asks of the
  // window; here nothing.
  virtual std::optional<TitlebarAnswer> pointer_pressed(uint64_t modifiers, float x, float y,
                                                        float titlebar_band = 0);
  virtual void pointer_moved(float x, float y);
  virtual void release_at(float x, float y);
  virtual void secondary_pressed(float x, float y);
  virtual void secondary_released(float x, float y);
  // Another button (middle, back, forward or other) went down or up.
  virtual void other_button(runtime::input::PointerButton button, bool pressed, float x, float y);
  virtual void pointer_left();
  // Drag-outs: whether presses may start them, the one the last pointer entry left for the
  // host (Runtime::take_pending_drop), and the list their outcomes wait in for the next turn.
  virtual void allow_drag_out(bool) {}
  virtual std::optional<runtime::host::drag_out::Request> take_drag_out() { return std::nullopt; }
  virtual std::shared_ptr<std::vector<runtime::input::DragEndEntry>> drag_outcomes() {
    return nullptr;
  }
  // A wheel event at the pointer: deltas in points.
  virtual void wheel(const runtime::scroll::WheelInput& event);
  // A wheel phase while the pointer is outside the window: a start begins a gesture, an end
  // notes its time.
  virtual void wheel_outside(element::GesturePhase) {}
  // Trackpad gestures at the pointer.
  virtual void magnify(float, float, float, element::GesturePhase) {}
  virtual void rotate(float, float, float, element::GesturePhase) {}
  virtual void smart_magnify(float, float) {}
  // A touch at window points; `time` in seconds since the process's first touch.
  virtual void touch(uint64_t, runtime::host::TouchPhase, float, float, double) {}
  // While a touch is followed, pointer moves, leaves and buttons are the touch's.
  virtual bool touch_followed() const { return false; }
  // A step of files dragged over the window (DragEnter, DragMove, Drop or DropCancel).
  virtual void file_drag(InputRecord record) { queue(std::move(record)); }
  // An input method's event for the focused text input.
  virtual void ime(runtime::host::ImeKind kind, std::string text,
                   std::optional<std::pair<size_t, size_t>> cursor);
  void queue(InputRecord record);
  bool input_queued() const { return !window().actions.empty(); }
  // Runtime::set_window_active: the window gained or lost key status; whether it has it, as
  // last told.
  virtual void set_window_active(bool) {}
  virtual bool window_active() const { return false; }
  // The system's double-click interval (seconds), within which presses pair.
  virtual void set_double_click_interval(double) {}
  // Whether the focused text input conceals its text (a password field).
  virtual bool focused_input_concealed() const { return false; }
  // Runtime::text_input_active: an editable input has focus, or the root takes pastes.
  virtual bool text_input_active() const { return false; }
  // The help regions of the last paint for the window's native tooltips, valid until the next
  // turn; none where the runtime paints its own help.
  virtual std::span<const platform::HelpRegion> help_regions() const { return {}; }
  // The focused text input's caret (x, y, width, height in window points) that places the
  // input method's candidate window; none without one.
  virtual std::optional<std::array<float, 4>> ime_caret() const { return std::nullopt; }
  // After a present: the interaction tracker finishes what the frame showed. The instants are
  // on the process's monotonic clock, the tracker's.
  virtual void finish_interaction(std::chrono::steady_clock::time_point,
                                  std::optional<std::chrono::steady_clock::time_point>) {}
  // Runtime::set_scroll_origin: true when the origin changed.
  bool set_scroll_origin(float x, float y);

  // What an overlay's host asks beyond the main window's. A pointer move over the overlay
  // answers whether it draws again (it changed hover or help, or queued work); here every move
  // does.
  virtual bool overlay_pointer_moved(float x, float y) {
    pointer_moved(x, y);
    return true;
  }
  // Whether a frame may leave the turn out: nothing queued, dirty, moving or waiting to wake.
  virtual bool quiet() const { return !needs_frame() && !in_motion() && !earliest_wake(); }
  // A frame without a turn: the frame time moves to `now` seconds and the motion clock by
  // `step` seconds at the runtime's time scale. The paint list stands.
  virtual void advance_motion(double now, double) { window().now = now; }
  // The system accent (light, dark, and both at half alpha) and the scroll-bar style; each
  // answers whether the value changed, and a change marks the runtime dirty.
  virtual bool set_accent(const std::array<Color, 4>&) { return false; }
  virtual bool set_scroll_bar_style(const element::scroll_bars::Style&) { return false; }

 protected:
  // Resize's height guard: a window frame at rest whose height moved lays out again.
  void guard_height(float height);
  // Takes the window's new view; a change lays out and commits on the next turn. True when it
  // changed.
  bool take_view(float width, float height, float scale);
  // What the frame turn does; the implementations fill it in.
  virtual void turn(std::optional<double> t) = 0;
  // After the turn: the queued input was taken.
  virtual void turn_done() = 0;
};

// The runtime record with its view: commits through the record's own frame turn when dirty,
// which builds the paint list; the host reads that list in the record. The main window's host
// and the overlays' drive it alike; what an overlay needs otherwise is an option.
class CoreRuntime final : public HostRuntime {
 public:
  struct Options {
    // The record leaves its help to the window's native tooltips; an overlay has none, so its
    // record paints its own help bubble.
    bool native_help = true;
    // A wake that has come runs the whole turn, whose poll hook may change the state. The main
    // window's host polls due wakes between turns itself; an overlay's host has no such step.
    bool turn_on_wake = false;
    // The record has a poll hook, which a frame without a turn would leave out.
    bool polls = false;
    // Whether the focused input's concealment is answered from the record. The application's
    // host keeps the main window's secure entry itself; an overlay's host keeps its own.
    bool reports_concealed_input = false;
  };
  explicit CoreRuntime(runtime::Core& core) : CoreRuntime(core, Options{}) {}
  CoreRuntime(runtime::Core& core, Options options);
  runtime::Core* core() override { return &core_; }
  void allow_drag_out(bool allowed) override;
  std::optional<runtime::host::drag_out::Request> take_drag_out() override;
  std::shared_ptr<std::vector<runtime::input::DragEndEntry>> drag_outcomes() override;
  WindowState& window() override { return window_; }
  const WindowState& window() const override { return window_; }
  // The runtime's own host interface answers beside what the host queued here.
  bool needs_frame() const override;
  bool in_motion() const override;
  runtime::host::RedrawDemand redraw_demand() const override;
  bool dirty() const override;
  void invalidate() override;
  void request_relayout() override;
  bool relayout_pending() const override;
  bool resize(float width, float height, float scale) override;
  bool set_viewport(float width, float height, float scale) override;
  std::array<float, 4> clear_color() const override;
  std::optional<double> earliest_wake() const override;
  bool poll_wakes() override;
  std::optional<std::string> take_title() override;
  std::span<const display::Instance> paint_list() const override;
  std::span<const display::SurfaceDraw> surface_draws() const override;
  std::span<const platform::MaterialDraw> material_draws() const override;
  text::Atlas& glyphs() override;
  media::ImagePages& images() override;
  // The record paints no help bubble: its help regions go to the window's tooltips.
  std::span<const platform::HelpRegion> help_regions() const override;
  std::optional<std::array<float, 4>> ime_caret() const override;
  void finish_interaction(std::chrono::steady_clock::time_point presented,
                          std::optional<std::chrono::steady_clock::time_point> later) override;
  bool focused_input_concealed() const override;
  bool overlay_pointer_moved(float x, float y) override;
  bool quiet() const override;
  void advance_motion(double now, double step) override;
  bool set_accent(const std::array<Color, 4>& colours) override;
  bool set_scroll_bar_style(const element::scroll_bars::Style& style) override;

  bool key_input(uint64_t word, std::optional<element::KeyEvent> key, std::optional<char32_t> base,
                 runtime::input::KeyFallback fallback = {}) override;
  void push_key_event(element::KeyEvent key) override;
  bool key_up(element::KeyEvent key) override;
  bool modifiers_changed(uint64_t word) override;
  void set_modifier_word(uint64_t word) override;
  bool text_input_active() const override;
  void set_window_active(bool active) override;
  bool window_active() const override;
  void set_double_click_interval(double seconds) override;
  std::optional<TitlebarAnswer> pointer_pressed(uint64_t modifiers, float x, float y,
                                                float titlebar_band = 0) override;
  void pointer_moved(float x, float y) override;
  void release_at(float x, float y) override;
  void secondary_pressed(float x, float y) override;
  void secondary_released(float x, float y) override;
  void other_button(runtime::input::PointerButton button, bool pressed, float x, float y) override;
  void pointer_left() override;
  void wheel(const runtime::scroll::WheelInput& event) override;
  void wheel_outside(element::GesturePhase phase) override;
  void magnify(float value, float x, float y, element::GesturePhase phase) override;
  void rotate(float value, float x, float y, element::GesturePhase phase) override;
  void smart_magnify(float x, float y) override;
  void touch(uint64_t id, runtime::host::TouchPhase phase, float x, float y, double time) override;
  bool touch_followed() const override;
  void file_drag(InputRecord record) override;
  void ime(runtime::host::ImeKind kind, std::string text,
           std::optional<std::pair<size_t, size_t>> cursor) override;
  void connect_clipboard(std::function<void()> wake) override;
  void serve_clipboard() override;
  bool collect_clipboard() override;

 protected:
  // Commits when dirty; while the record's motion runs, steps its frame turn by the time since
  // the last turn, so that animations advance from frame to frame. A turn with neither builds
  // no paint list while the record is idle: the last one stands. What the turn's handlers asked
  // of the window waits in the window's state for the host.
  void turn(std::optional<double> t) override;
  // The record's turn took the input the host queued.
  void turn_done() override {}

 private:
  // Where a press's or release's frame clock starts on the input-time clock.
  std::optional<double> click_clock() const;
  // Moves a window request the record's handlers made into the window's state.
  void take_window_request(std::optional<el::tx::WindowRequest> request);

  runtime::Core& core_;
  Options options_;
  WindowState window_;
  clipboard::Client clipboard_;
  media::ImagePages no_images_;
  std::optional<double> last_turn_;
  mutable std::vector<platform::HelpRegion> help_;  // views of the record's regions
};

}  // namespace quon::window
