// The window and event-loop layer: one event loop per process that runs on the main thread
// with a handler, a proxy that posts user events into it from any thread, the monitors, the
// loop's control flow, and native windows with their events. Two backends stand behind it:
// the simulated desktop (os/window/sim.h), where tests drive input and step time, and SDL2
// when a display is present, where every window is a real window.
#pragma once

#include <any>
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "os/appkit/ns_window.h"
#include "os/error.h"
#include "os/window/key_code.h"

namespace os::window {

using Error = os::Error;
using Instant = std::chrono::steady_clock::time_point;
using WindowId = uint64_t;

struct PhysicalSize {
  uint32_t width = 0, height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct PhysicalPosition {
  int32_t x = 0, y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};
// A size in points, or in physical pixels when `physical`.
struct Size {
  double width = 0, height = 0;
  bool physical = false;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Monitor {
  uint32_t id = 0;
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1;
  std::optional<uint32_t> refresh_millihertz{};
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// CGDisplayBounds' origin for a monitor's display: global points with the origin at the top
// left of the primary display (the monitor's physical position over its scale).
struct PointPosition {
  double x = 0, y = 0;
  friend bool operator==(const PointPosition&, const PointPosition&) = default;
};
PointPosition display_bounds_origin(const Monitor& monitor);

// The layer's window levels, in its order.
enum class Level : uint8_t { AlwaysOnBottom, Normal, AlwaysOnTop };

struct WindowAttributes {
  std::string title = "window";
  bool visible = true;
  std::optional<Size> inner_size{};
  std::optional<Size> min_inner_size{};
  std::optional<Size> max_inner_size{};
  std::optional<PhysicalPosition> position{};
  bool resizable = true;
  bool transparent = false;
  bool decorations = true;
  Level level = Level::Normal;
  // The three title-bar attributes a custom title bar sets together: a transparent title
  // bar, a hidden title and a content view that reaches under the title bar.
  bool titlebar_transparent = false;
  bool title_hidden = false;
  bool fullsize_content_view = false;
  friend bool operator==(const WindowAttributes&, const WindowAttributes&) = default;
};

// Modifier bits of the layer.
inline constexpr uint32_t kShift = 1u << 2;
inline constexpr uint32_t kControl = 1u << 5;
inline constexpr uint32_t kAlt = 1u << 8;
inline constexpr uint32_t kSuper = 1u << 11;

// A logical key: a named key by its UI Events key value ("Enter", "ArrowDown", "F13",
// "Shift"), a character key with its text, or a key the layout could not tell.
struct Key {
  enum class Kind : uint8_t { Named, Character, Unidentified, Dead };
  Kind kind = Kind::Unidentified;
  std::string value;
  static Key named(std::string name) { return {Kind::Named, std::move(name)}; }
  static Key character(std::string text) { return {Kind::Character, std::move(text)}; }
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyEvent {
  Key logical;
  // The key as the layout produces it without modifiers.
  Key without_modifiers;
  std::optional<std::string> text{};
  // The physical key in the numbering of key_code.h, when the event has one.
  std::optional<KeyCode> code{};
  bool pressed = true;
  bool repeat = false;
};

enum class TouchPhase : uint8_t { Started, Moved, Ended, Cancelled };
enum class MouseButton : uint8_t { Left, Right, Middle, Back, Forward, Other };

namespace event {
struct Resized {
  PhysicalSize size;
};
struct Moved {
  PhysicalPosition position;
};
struct ScaleFactorChanged {
  double scale_factor = 1;
};
struct Focused {
  bool focused = false;
};
struct Occluded {
  bool occluded = false;
};
struct CloseRequested {};
struct Destroyed {};
struct RedrawRequested {};
struct KeyboardInput {
  KeyEvent key;
  bool synthetic = false;
};
struct ModifiersChanged {
  uint32_t state = 0;
};
struct Ime {
  enum class Kind : uint8_t { Enabled, Preedit, Commit, Disabled } kind = Kind::Enabled;
  std::string text;
  std::optional<std::pair<size_t, size_t>> cursor{};
};
struct CursorMoved {
  double x = 0, y = 0;  // physical pixels in the window
};
struct CursorEntered {};
struct CursorLeft {};
struct MouseWheel {
  double dx = 0, dy = 0;
  bool pixels = false;  // pixel deltas; otherwise lines
  TouchPhase phase = TouchPhase::Moved;
};
struct MouseInput {
  bool pressed = true;
  MouseButton button = MouseButton::Left;
};
struct PinchGesture {
  double delta = 0;
  TouchPhase phase = TouchPhase::Moved;
};
struct RotationGesture {
  float delta = 0;
  TouchPhase phase = TouchPhase::Moved;
};
struct DoubleTapGesture {};
struct Touch {
  uint64_t id = 0;
  TouchPhase phase = TouchPhase::Started;
  double x = 0, y = 0;
};
struct DroppedFile {
  std::string path;
};
struct HoveredFile {
  std::string path;
};
struct HoveredFileCancelled {};
struct ThemeChanged {
  bool dark = false;
};
}  // namespace event

using WindowEvent =
    std::variant<event::Resized, event::Moved, event::ScaleFactorChanged, event::Focused,
                 event::Occluded, event::CloseRequested, event::Destroyed, event::RedrawRequested,
                 event::KeyboardInput, event::ModifiersChanged, event::Ime, event::CursorMoved,
                 event::CursorEntered, event::CursorLeft, event::MouseWheel, event::MouseInput,
                 event::PinchGesture, event::RotationGesture, event::DoubleTapGesture, event::Touch,
                 event::DroppedFile, event::HoveredFile, event::HoveredFileCancelled,
                 event::ThemeChanged>;

// A window's effective appearance.
enum class Theme : uint8_t { Light, Dark };

enum class CursorIcon : uint8_t {
  Default,
  Pointer,
  Text,
  Grab,
  Grabbing,
  NotAllowed,
  Crosshair,
  Move,
  ColResize,
  RowResize,
};

// A cursor of the window layer made from straight-alpha RGBA pixels with a hot spot in pixels.
struct CustomCursor {
  std::vector<uint8_t> rgba;  // width * height * 4
  uint16_t width = 0, height = 0;
  uint16_t hot_x = 0, hot_y = 0;
  // Fails for an empty image, a size that does not match the pixels or a hot spot outside it.
  static std::expected<std::shared_ptr<const CustomCursor>, Error> from_rgba(
      std::vector<uint8_t> rgba, uint16_t width, uint16_t height, uint16_t hot_x, uint16_t hot_y);
};

class Window {
 public:
  virtual ~Window() = default;
  virtual WindowId id() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual std::optional<PhysicalPosition> outer_position() const = 0;
  virtual double scale_factor() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;

  virtual void set_visible(bool visible) = 0;
  virtual bool is_visible() const = 0;
  virtual void focus_window() = 0;
  virtual bool has_focus() const = 0;
  virtual bool occluded() const = 0;
  virtual void set_title(std::string title) = 0;
  virtual std::string title() const = 0;
  // Gives the new physical size when the layer applied it at once.
  virtual std::optional<PhysicalSize> request_inner_size(Size size) = 0;
  virtual void set_outer_position(PhysicalPosition position) = 0;
  virtual void set_min_inner_size(std::optional<Size> size) = 0;
  virtual void set_max_inner_size(std::optional<Size> size) = 0;
  virtual void set_window_level(Level level) = 0;
  virtual void set_minimized(bool minimized) = 0;
  virtual bool is_minimized() const = 0;
  virtual void set_maximized(bool maximized) = 0;
  virtual bool is_maximized() const = 0;
  virtual void request_redraw() = 0;
  virtual void pre_present_notify() = 0;
  virtual void set_ime_allowed(bool allowed) = 0;
  // x, y, width, height in points.
  virtual void set_ime_cursor_area(float x, float y, float width, float height) = 0;
  virtual void set_cursor(CursorIcon icon) = 0;
  virtual void set_custom_cursor(std::shared_ptr<const CustomCursor>) {}
  virtual void set_cursor_visible(bool visible) = 0;
  // Starts a native window drag with the pointer; fails when no button is down.
  virtual std::expected<void, Error> drag_window() = 0;
  virtual const WindowAttributes& attributes() const = 0;
  // The NSWindow behind the window (its style, title bar, level, shadow, content view).
  virtual std::shared_ptr<appkit::NSWindow> ns_window() const = 0;
  // The window's effective appearance; none where the layer cannot tell.
  virtual std::optional<Theme> theme() const { return std::nullopt; }

  // Shows a frame's drawable in the window: RGBA8 rows of width * 4 bytes, top row first.
  virtual void show_frame(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) = 0;
  // As show_frame, with `fill` writing the rows straight into the bytes the window keeps.
  virtual void show_frame_filled(uint32_t width, uint32_t height,
                                 const std::function<void(std::span<uint8_t> rgba)>& fill) {
    std::vector<uint8_t> rgba(size_t{width} * height * 4);
    fill(rgba);
    show_frame(width, height, rgba);
  }
  // As show_frame_filled, for a frame that differs from the one shown before it only in part:
  // `fill` is told whether it must write every pixel, as it must where the window does not keep
  // the bytes of the frame before at this size, or only those that changed.
  virtual void show_frame_changed(
      uint32_t width, uint32_t height,
      const std::function<void(std::span<uint8_t> rgba, bool whole)>& fill) {
    show_frame_filled(width, height, [&](std::span<uint8_t> rgba) { fill(rgba, true); });
  }
  // The colour (8-bit sRGB) the window shows before its first frame and behind a frame's
  // transparent pixels.
  virtual void set_background(std::array<uint8_t, 3> rgb) = 0;
};

enum class ControlFlowKind : uint8_t { Poll, Wait, WaitUntil };
struct ControlFlow {
  ControlFlowKind kind = ControlFlowKind::Wait;
  Instant until{};
  static ControlFlow poll() { return {ControlFlowKind::Poll, {}}; }
  static ControlFlow wait() { return {ControlFlowKind::Wait, {}}; }
  static ControlFlow wait_until(Instant t) { return {ControlFlowKind::WaitUntil, t}; }
  friend bool operator==(const ControlFlow&, const ControlFlow&) = default;
};

// Why an iteration of the loop started. A reached resume time also says when the turn started
// and which instant the wait was set for: a timer may fire before it (the system coalesces
// timers), and the hosts count such a turn's redraw as paced.
struct StartCause {
  enum Kind : uint8_t { Init, Poll, ResumeTimeReached, WaitCancelled };
  Kind kind = Init;
  Instant start{};
  Instant requested_resume{};

  constexpr StartCause(Kind k = Init) : kind(k) {}
  static constexpr StartCause resume_time_reached(Instant start, Instant requested) {
    StartCause c(ResumeTimeReached);
    c.start = start;
    c.requested_resume = requested;
    return c;
  }
  // A reached resume time whose turn started before the requested instant.
  constexpr bool early() const { return kind == ResumeTimeReached && start < requested_resume; }
  friend constexpr bool operator==(StartCause a, Kind k) { return a.kind == k; }
};

enum class ActivationPolicy : uint8_t { Regular, Accessory, Prohibited };

struct LoopAttributes {
  ActivationPolicy activation_policy = ActivationPolicy::Regular;
  bool default_menu = true;
  bool activate_ignoring_other_apps = true;
};

// The loop as a handler sees it during a callback.
class ActiveLoop {
 public:
  virtual ~ActiveLoop() = default;
  virtual std::expected<std::shared_ptr<Window>, Error> create_window(
      const WindowAttributes& attributes) = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::vector<Monitor> available_monitors() const = 0;
  virtual void set_control_flow(ControlFlow flow) = 0;
  virtual ControlFlow control_flow() const = 0;
  virtual void exit() = 0;
  virtual bool exiting() const = 0;
  // The loop's clock (stepped on the simulated desktop).
  virtual Instant now() const = 0;
};

class Handler {
 public:
  virtual ~Handler() = default;
  virtual void new_events(ActiveLoop&, StartCause) {}
  virtual void resumed(ActiveLoop&) = 0;
  virtual void user_event(ActiveLoop&, std::any) {}
  virtual void window_event(ActiveLoop&, WindowId, WindowEvent) = 0;
  virtual void about_to_wait(ActiveLoop&) {}
  virtual void exiting(ActiveLoop&) {}
};

class Backend;

// Posts user events into the loop from any thread.
class Proxy {
 public:
  // False once the loop has ended.
  bool send(std::any event) const;

 private:
  friend class EventLoop;
  explicit Proxy(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {}
  std::shared_ptr<Backend> backend_;
};

class EventLoop {
 public:
  // Fails with "the event loop can only be created once per process" for a second loop.
  static std::expected<EventLoop, Error> create(LoopAttributes attributes);

  Proxy proxy() const { return Proxy(backend_); }
  const LoopAttributes& attributes() const { return attributes_; }
  // Runs until the handler asks to exit (or the simulated desktop runs out of input).
  void run(Handler& handler);

 private:
  EventLoop(std::shared_ptr<Backend> backend, LoopAttributes attributes)
      : backend_(std::move(backend)), attributes_(attributes) {}
  std::shared_ptr<Backend> backend_;
  LoopAttributes attributes_;
};

// Which backend create() picks: SDL2 when QUON_WINDOW_BACKEND is "sdl" and a display is
// present, else the simulated desktop.
enum class BackendKind : uint8_t { Simulated, Sdl };
BackendKind chosen_backend();

}  // namespace os::window
