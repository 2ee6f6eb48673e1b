// The small window server of the virtual desktop: stacking order, the key window, desk focus,
// hover, pointer capture and file-drag target, and the routing of scripted input.
#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quon/gpu/gpu.h"
#include "quon/window/any_host.h"
#include "quon/window/desktop/displays.h"

namespace quon::window::trace {
class Trace;
}  // namespace quon::window::trace

namespace quon::window::desktop {

struct WindowTarget;

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// One parsed script event: where it points, what it is, and when.
struct ScriptEvent {
  enum class Kind : uint8_t {
    Mark,
    Focus,
    PointerMove,
    Press,
    Release,
    Scroll,
    Wheel,
    Fling,
    Magnify,
    Rotate,
    SmartMagnify,
    WindowResize,
    KeyPress,
    KeyRelease,
    PhysicalKey,
    Paste,
    Shortcut,
    Menu,
    MenuPick,
    MenuCancel,
    FileDialog,
    FileDialogCancel,
    DragOver,
    Drop,
    DragLeave,
    DragLeft,  // sent by the desk to the window a file drag has left
    Reopen,
  };
  enum class Button : uint8_t { Primary, Secondary, Other };

  Kind kind = Kind::Mark;
  Button button = Button::Primary;
  // A point in output points, an element key or path, or nothing.
  std::variant<std::monostate, Point, std::string> target{};
  double time = 0;
  bool focus = true;                 // Focus
  std::string text{};                // a chord, menu item id, typed text or path
  std::vector<std::string> paths{};  // file drags
  // The tooling's record the event was made from, which the window's runtime takes whole.
  std::any input{};
};

// Whether the desk should raise a window and make it key.
struct Front {
  bool raise = false;
  bool make_key = false;
};

// What the desktop calls on each window; the application's windows implement it over their
// runtime. Errors are the texts the run reports.
class DeskWindow {
 public:
  virtual ~DeskWindow() = default;
  virtual std::string key() const = 0;
  virtual Frame frame() const = 0;
  virtual bool visible() const = 0;
  virtual bool passes_pointer() const = 0;
  virtual bool floating() const = 0;
  virtual float corner_radius() const = 0;
  virtual bool has_shadow() const = 0;
  virtual void open_on(const VirtualDesktop& desktop) = 0;
  virtual Front step(const VirtualDesktop& desktop, double t) = 0;
  virtual bool has_requests() const = 0;
  virtual bool needs_frame() const = 0;
  virtual void advance(double dt) = 0;
  virtual void set_focused(bool focused) = 0;
  virtual void deliver(const ScriptEvent& event, Point at) = 0;
  virtual void pointer_left() = 0;
  virtual std::optional<Point> point_of_key(const std::string& key) const = 0;
  virtual std::optional<Point> pointer() const = 0;
  virtual std::expected<void, std::string> press_shortcut(const std::string& chord) = 0;
  virtual HostStatus reopen_status() const = 0;
  virtual bool reopen(bool any_visible) = 0;
  virtual Front show_for_reopen() = 0;
  virtual std::expected<void, std::string> activate_menu_item(const std::string& id) = 0;
  virtual bool has_popup_menu() const = 0;
  virtual std::expected<void, std::string> answer_popup_menu(std::optional<std::string> id) = 0;
  virtual bool has_file_dialog() const = 0;
  virtual std::expected<void, std::string> answer_file_dialog(std::optional<std::string> path) = 0;
  // Draws the current frame into the target's texture, through `view` when rendering in
  // rgba8unorm-srgb or `plain` in rgba8unorm.
  virtual void render(const gpu::Device& device, const gpu::Queue& queue,
                      const WindowTarget& target, uint32_t width, uint32_t height, double dt,
                      double cpu_ms) = 0;
  // Whether the last render left the target's texture as it was (a window that draws nothing
  // new may say so, which keeps its shadow masks).
  virtual bool kept_frame() const { return false; }
  // Whether the root background is dark; none when the window cannot tell.
  virtual std::optional<bool> root_fill() const = 0;
  // Whether the keyboard focus is on a secure text field, whose typed text the keystroke
  // overlay masks.
  virtual bool secure_focus() const { return false; }
  // The application asked to quit through this window; the run ends after the frame.
  virtual bool quit_requested() const { return false; }
  // Resets the window's per-frame trace state before a trace opens.
  virtual void start_trace() {}
  // Writes the window's row of the trace for a frame (time and CPU time in milliseconds).
  virtual void trace_frame(trace::Trace&, double, double) {}
  // The window's element tree at time t as pretty-printed JSON, with `windows` (a JSON array)
  // as its "windows" member; none when the window cannot tell.
  virtual std::optional<std::string> tree(double, std::string_view) { return std::nullopt; }
};

// Where a window was at a moment, relative to the output origin (not snapped).
struct WindowState {
  std::string key;
  double t = 0;
  float x = 0, y = 0, width = 0, height = 0;
  bool visible = false;
  bool focused = false;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

class Desk {
 public:
  static constexpr int kSettlePasses = 8;

  // Windows in creation order (not owned), the output's origin in desktop points, its scale,
  // and the window the run describes (the fallback for dialog answers).
  Desk(std::vector<DeskWindow*> windows, std::pair<float, float> origin, float scale,
       size_t chosen);

  std::optional<size_t> key{}, hover{}, capture{}, drag_over{};
  std::vector<size_t> order{};  // bottom first
  bool focused = true;

  // The window's origin in output points, snapped to whole output pixels.
  Point snapped_origin(size_t index) const;
  std::optional<size_t> window_at(Point p) const;
  void front(size_t index, Front f);
  void settle(const VirtualDesktop& desktop, double t);
  WindowState window_state(size_t index, double t) const;
  // The point of the last button press, in output points.
  Point last_press() const { return last_press_; }
  // Routes one event; `t` is the frame's time, for the settle a reopen needs.
  std::expected<void, std::string> route(const ScriptEvent& event, const VirtualDesktop& desktop,
                                         double t, bool accessory);

 private:
  bool eligible(size_t i) const;
  void sort_floating();
  void make_key(size_t i);
  void repair_key();
  std::expected<Point, std::string> point_of(const ScriptEvent& event) const;
  void route_pointer(const ScriptEvent& event, Point p);
  void route_drag(const ScriptEvent& event);
  void route_reopen(const VirtualDesktop& desktop, double t, bool accessory);
  // The key window first, then the others from the top down.
  std::vector<size_t> key_first() const;

  std::vector<DeskWindow*> windows_;
  std::pair<float, float> origin_;
  float scale_;
  size_t chosen_;
  Point last_press_{};
  Point drag_point_{};
};

}  // namespace quon::window::desktop
