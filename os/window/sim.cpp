// The simulated desktop's windows and the backend the event loop runs on when no display is
// present.
#include "os/window/sim.h"

#include <algorithm>
#include <any>
#include <atomic>
#include <cmath>
#include <map>

#include "base/guarded.h"
#include "os/appkit/appearance.h"
#include "os/appkit/dragging_session.h"
#include "os/appkit/notification_center.h"
#include "os/appkit/ns_menu.h"
#include "os/appkit/ns_window.h"
#include "os/appkit/object_runtime.h"
#include "os/appkit/sim.h"
#include "os/appkit/titlebar.h"
#include "os/window/backend.h"
#include "os/window/panel.h"

namespace os::window::sim {
namespace {

struct Scripted {
  Instant at;
  uint64_t seq = 0;
  WindowId id = 0;
  WindowEvent event;
  std::function<void()> action{};
};

Instant start_instant() {
  return Instant{} + std::chrono::hours(1);
}

struct Desk {
  std::vector<Display> displays{Display{}};
  std::map<WindowId, WindowState> windows;
  WindowId next_id = 1;
  Instant now = start_instant();
  std::vector<Scripted> scripted;
  uint64_t seq = 0;
  std::optional<std::string> fail_window;
  std::optional<std::chrono::milliseconds> idle_wait;
  bool real_time = false;  // the clock also moves on with the real time spent in idle waits
  std::chrono::nanoseconds timer_lead{0};
  std::optional<Instant> woken_early;  // the wait that already ended early once
  std::weak_ptr<Backend> backend;
  std::optional<Theme> theme = Theme::Light;
  // Each window's NSWindow, its content view, and its frame before it went full screen.
  std::map<WindowId, std::weak_ptr<appkit::NSWindow>> ns_windows;
  std::map<const appkit::Object*, WindowId> content_views;
  // Each window's content view, wherever it went (a panel may hold it).
  std::map<WindowId, std::weak_ptr<appkit::NSView>> views;
  std::map<WindowId, std::pair<PhysicalPosition, PhysicalSize>> before_full_screen;
};

base::Guarded<Desk>& desk() {
  static base::Guarded<Desk> d;
  return d;
}

std::atomic<bool> g_loop_claimed{false};

// The panels the desktop routes clicks to before the windows below them.
struct Panel {
  uint64_t token = 0;
  WindowId window = 0;
  PanelRouting routing;
  uint64_t order = 0;  // when it was last shown
  bool shown = false;
};

struct Panels {
  std::vector<Panel> live;
  uint64_t next_token = 1;
  uint64_t shows = 0;
  PhysicalPosition pointer{};
  bool released = false;
  std::optional<WindowId> pressed_in;  // the window that took the press the button holds
};

base::Guarded<Panels>& panels() {
  static base::Guarded<Panels> p;
  return p;
}

// Desk locked.
void deliver(Desk& d, WindowId id, WindowEvent event) {
  if (auto* input = std::get_if<event::MouseInput>(&event)) {
    auto it = d.windows.find(id);
    if (it != d.windows.end() && input->button == MouseButton::Left)
      it->second.button_down = input->pressed;
  }
  if (auto b = d.backend.lock()) b->post_window(id, std::move(event));
}

const Display* display_of(const Desk& d, uint32_t id) {
  for (const auto& display : d.displays)
    if (display.id == id) return &display;
  return d.displays.empty() ? nullptr : &d.displays.front();
}

double scale_of(const Desk& d, const WindowState& w) {
  const Display* display = display_of(d, w.display);
  return display ? display->scale : 1.0;
}

uint32_t display_at(const Desk& d, PhysicalPosition p) {
  for (const auto& display : d.displays) {
    if (p.x >= display.position.x && p.y >= display.position.y &&
        p.x < display.position.x + int32_t(display.size.width) &&
        p.y < display.position.y + int32_t(display.size.height))
      return display.id;
  }
  return d.displays.empty() ? 1 : d.displays.front().id;
}

PhysicalSize to_physical(Size size, double scale) {
  if (size.physical)
    return {uint32_t(std::max(0.0, size.width)), uint32_t(std::max(0.0, size.height))};
  return {uint32_t(std::lround(std::max(0.0, size.width) * scale)),
          uint32_t(std::lround(std::max(0.0, size.height) * scale))};
}

// Desk locked: the NSWindow's view of the window's state, in AppKit coordinates.
void sync_ns(const Desk& d, const WindowState& w, appkit::NSWindow& ns) {
  const double scale = scale_of(d, w);
  ns.visible = w.visible;
  ns.is_key = w.focused;
  ns.backing_scale_factor = scale;
  ns.occlusion_state = w.occluded ? 0 : 2;
  const double primary_height =
      d.displays.empty() ? 0 : d.displays.front().size.height / d.displays.front().scale;
  const double width = w.size.width / scale, height = w.size.height / scale;
  const bool separate_bar =
      (ns.style_mask & appkit::kStyleTitled) &&
      !(ns.style_mask & (appkit::kStyleFullSizeContentView | appkit::kStyleFullScreen));
  const double outer = height + (separate_bar ? ns.titlebar_height : 0);
  ns.frame = {w.position.x / scale, primary_height - w.position.y / scale - outer, width, outer};
  if (!ns.level_set)
    ns.level = w.level == Level::AlwaysOnTop ? 3 : w.level == Level::AlwaysOnBottom ? -1 : 0;
  // The window's pixels are where its view is: a panel holding the view is covered with it.
  if (const auto v = d.views.find(w.id); v != d.views.end())
    if (const auto view = v->second.lock(); view && view->window() && view->window() != &ns)
      if (const auto holder = view->held_window()) {
        holder->occlusion_state = ns.occlusion_state;
        holder->backing_scale_factor = scale;
      }
}

// Desk locked: the window takes the AppKit frame its NSWindow was given, the inverse of
// sync_ns at the scale of the display it lands on.
void take_ns_frame(Desk& d, WindowState& w, const appkit::NSWindow& ns, const appkit::Rect& f) {
  const double primary_height =
      d.displays.empty() ? 0 : d.displays.front().size.height / d.displays.front().scale;
  const appkit::Rect content = ns.content_rect();
  const double top = primary_height - (f.y + f.height);
  // The display whose frame in points holds the frame's top left, else the first.
  uint32_t display = d.displays.empty() ? 1 : d.displays.front().id;
  for (const Display& s : d.displays) {
    const double sx = s.position.x / s.scale, sy = s.position.y / s.scale;
    if (f.x >= sx && top >= sy && f.x < sx + s.size.width / s.scale &&
        top < sy + s.size.height / s.scale) {
      display = s.id;
      break;
    }
  }
  const Display* on = display_of(d, display);
  const double scale = on ? on->scale : 1.0;
  const PhysicalPosition position{int32_t(std::lround(f.x * scale)),
                                  int32_t(std::lround(top * scale))};
  const PhysicalSize size{uint32_t(std::lround(std::max(0.0, content.width) * scale)),
                          uint32_t(std::lround(std::max(0.0, content.height) * scale))};
  w.display = display;
  if (w.position != position) {
    w.position = position;
    deliver(d, w.id, event::Moved{position});
  }
  if (w.size != size) {
    w.size = size;
    deliver(d, w.id, event::Resized{size});
  }
}

// A content view marked as needing display is drawn again: its window is asked to redraw.
void answer_needs_display() {
  static const bool added = appkit::objc::class_add_method(
      *appkit::content_view_class(),
      "setNeedsDisplay:", [](appkit::Object& view, std::vector<std::any>) -> std::any {
        desk().with([&](Desk& d) {
          auto v = d.content_views.find(&view);
          if (v == d.content_views.end()) return;
          auto w = d.windows.find(v->second);
          if (w == d.windows.end() || w->second.closed) return;
          ++w->second.redraw_requests;
          deliver(d, v->second, event::RedrawRequested{});
        });
        return {};
      });
  (void)added;
}

// A view's keyDown: and keyUp: feed the window's key handling at once, as AppKit calls them
// inside the event it dispatches: the modifiers the event carries, then the key.
uint32_t layer_modifiers(uint64_t flags) {
  return (flags & appkit::kModifierShift ? kShift : 0) |
         (flags & appkit::kModifierControl ? kControl : 0) |
         (flags & appkit::kModifierOption ? kAlt : 0) |
         (flags & appkit::kModifierCommand ? kSuper : 0);
}

void answer_keys() {
  static const bool added = [] {
    for (const bool pressed : {true, false}) {
      appkit::objc::class_add_method(
          *appkit::content_view_class(), pressed ? "keyDown:" : "keyUp:",
          [pressed](appkit::Object& view, std::vector<std::any> args) -> std::any {
            const auto* e = args.empty() ? nullptr : std::any_cast<appkit::NSEvent>(&args[0]);
            if (!e) return {};
            const std::optional<WindowId> id =
                desk().with([&](const Desk& d) -> std::optional<WindowId> {
                  auto v = d.content_views.find(&view);
                  if (v == d.content_views.end()) return std::nullopt;
                  auto w = d.windows.find(v->second);
                  if (w == d.windows.end() || w->second.closed) return std::nullopt;
                  return v->second;
                });
            if (!id) return {};
            event::KeyboardInput input =
                key(e->key_code, Key::character(e->characters),
                    Key::character(e->characters_ignoring_modifiers), pressed, e->is_repeat);
            if (!(e->modifier_flags & (appkit::kModifierCommand | appkit::kModifierControl)))
              input.key.text = e->characters;
            const event::ModifiersChanged mods{layer_modifiers(e->modifier_flags)};
            if (pressed) dispatch_window_event_now(*id, mods);
            dispatch_window_event_now(*id, std::move(input));
            if (!pressed) dispatch_window_event_now(*id, mods);
            return {};
          });
    }
    appkit::objc::class_add_method(
        *appkit::content_view_class(),
        "flagsChanged:", [](appkit::Object& view, std::vector<std::any> args) -> std::any {
          const auto* e = args.empty() ? nullptr : std::any_cast<appkit::NSEvent>(&args[0]);
          const std::optional<WindowId> id = desk().with([&](const Desk& d) {
            auto v = d.content_views.find(&view);
            return v == d.content_views.end() ? std::nullopt : std::optional(v->second);
          });
          if (e && id)
            dispatch_window_event_now(*id,
                                      event::ModifiersChanged{layer_modifiers(e->modifier_flags)});
          return {};
        });
    return true;
  }();
  (void)added;
}

class SimWindow final : public Window {
 public:
  SimWindow(WindowId id, WindowAttributes attributes, std::shared_ptr<appkit::NSWindow> ns)
      : id_(id), attributes_(std::move(attributes)), ns_(std::move(ns)) {}
  ~SimWindow() override {
    change([](Desk&, WindowState& w) {
      w.visible_at_close = w.visible;
      w.closed = true;
      w.visible = false;
      w.focused = false;
    });
  }

  WindowId id() const override { return id_; }
  PhysicalSize inner_size() const override {
    return read([](const Desk&, const WindowState& w) { return w.size; }, PhysicalSize{});
  }
  std::optional<PhysicalPosition> outer_position() const override {
    return read([](const Desk&, const WindowState& w) { return std::optional(w.position); },
                std::optional<PhysicalPosition>{});
  }
  double scale_factor() const override {
    return read([](const Desk& d, const WindowState& w) { return scale_of(d, w); }, 1.0);
  }
  std::optional<Monitor> current_monitor() const override {
    return read(
        [](const Desk& d, const WindowState& w) -> std::optional<Monitor> {
          const Display* s = display_of(d, w.display);
          if (!s) return std::nullopt;
          return Monitor{s->id, s->name, s->position, s->size, s->scale, s->refresh_millihertz};
        },
        std::optional<Monitor>{});
  }

  void set_visible(bool visible) override {
    change([&](Desk&, WindowState& w) { w.visible = visible; });
    if (!visible) {
      change([&](Desk& d, WindowState& w) {
        if (!w.focused) return;
        w.focused = false;
        deliver(d, id_, event::Focused{false});
      });
    }
  }
  bool is_visible() const override {
    return read([](const Desk&, const WindowState& w) { return w.visible; }, false);
  }
  void focus_window() override { focus(id_); }
  bool has_focus() const override {
    return read([](const Desk&, const WindowState& w) { return w.focused; }, false);
  }
  bool occluded() const override {
    return read([](const Desk&, const WindowState& w) { return w.occluded; }, false);
  }
  void set_title(std::string title) override {
    change([&](Desk&, WindowState& w) { w.title = std::move(title); });
  }
  std::string title() const override {
    return read([](const Desk&, const WindowState& w) { return w.title; }, std::string{});
  }
  std::optional<PhysicalSize> request_inner_size(Size size) override {
    return desk().with([&](Desk& d) -> std::optional<PhysicalSize> {
      auto* w = find(d);
      if (!w) return std::nullopt;
      const PhysicalSize s = to_physical(size, scale_of(d, *w));
      if (s != w->size) {
        w->size = s;
        deliver(d, id_, event::Resized{s});
      }
      return s;
    });
  }
  void set_outer_position(PhysicalPosition position) override {
    change([&](Desk& d, WindowState& w) {
      if (w.position == position) return;
      w.position = position;
      w.display = display_at(d, position);
      deliver(d, id_, event::Moved{position});
    });
  }
  void set_min_inner_size(std::optional<Size> size) override {
    change([&](Desk&, WindowState& w) { w.attributes.min_inner_size = size; });
  }
  void set_max_inner_size(std::optional<Size> size) override {
    change([&](Desk&, WindowState& w) { w.attributes.max_inner_size = size; });
  }
  void set_window_level(Level level) override {
    ns_->level_set = false;
    change([&](Desk&, WindowState& w) { w.level = level; });
  }
  void set_minimized(bool minimized) override {
    change([&](Desk&, WindowState& w) { w.minimized = minimized; });
  }
  bool is_minimized() const override {
    return read([](const Desk&, const WindowState& w) { return w.minimized; }, false);
  }
  void set_maximized(bool maximized) override {
    change([&](Desk&, WindowState& w) { w.maximized = maximized; });
  }
  bool is_maximized() const override {
    return read([](const Desk&, const WindowState& w) { return w.maximized; }, false);
  }
  void request_redraw() override {
    change([&](Desk& d, WindowState& w) {
      ++w.redraw_requests;
      deliver(d, id_, event::RedrawRequested{});
    });
  }
  void pre_present_notify() override {
    change([](Desk&, WindowState& w) { ++w.pre_presents; });
  }
  void set_ime_allowed(bool allowed) override {
    change([&](Desk&, WindowState& w) { w.ime_allowed = allowed; });
  }
  void set_ime_cursor_area(float x, float y, float width, float height) override {
    change([&](Desk&, WindowState& w) { w.ime_area = std::array{x, y, width, height}; });
  }
  void set_cursor(CursorIcon icon) override {
    change([&](Desk&, WindowState& w) {
      w.cursor = icon;
      w.custom_cursor.reset();
      ++w.cursor_sets;
    });
  }
  void set_custom_cursor(std::shared_ptr<const CustomCursor> cursor) override {
    change([&](Desk&, WindowState& w) {
      w.custom_cursor = std::move(cursor);
      ++w.cursor_sets;
    });
  }
  void set_cursor_visible(bool visible) override {
    change([&](Desk&, WindowState& w) { w.cursor_visible = visible; });
  }
  std::expected<void, Error> drag_window() override {
    return desk().with([&](Desk& d) -> std::expected<void, Error> {
      auto* w = find(d);
      if (!w || !w->button_down) return std::unexpected(Error("no pointer button is down"));
      ++w->drags;
      return {};
    });
  }
  std::optional<Theme> theme() const override {
    return desk().with([](const Desk& d) { return d.theme; });
  }
  const WindowAttributes& attributes() const override { return attributes_; }
  std::shared_ptr<appkit::NSWindow> ns_window() const override {
    change([&](const Desk& d, const WindowState& w) { sync_ns(d, w, *ns_); });
    return ns_;
  }
  void show_frame(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) override {
    change([&](Desk&, WindowState& w) {
      ++w.frames_shown;
      w.frame_size = {width, height};
      w.frame.assign(rgba.begin(), rgba.end());
    });
  }
  void show_frame_filled(uint32_t width, uint32_t height,
                         const std::function<void(std::span<uint8_t>)>& fill) override {
    change([&](Desk&, WindowState& w) {
      ++w.frames_shown;
      w.frame_size = {width, height};
      w.frame.resize(size_t{width} * height * 4);
      fill(w.frame);
    });
  }
  void show_frame_changed(uint32_t width, uint32_t height,
                          const std::function<void(std::span<uint8_t>, bool)>& fill) override {
    change([&](Desk&, WindowState& w) {
      const bool whole = !(w.frame_size == PhysicalSize{width, height}) ||
                         w.frame.size() != size_t{width} * height * 4;
      ++w.frames_shown;
      w.frame_size = {width, height};
      w.frame.resize(size_t{width} * height * 4);
      fill(w.frame, whole);
    });
  }
  void set_background(std::array<uint8_t, 3> rgb) override {
    change([&](Desk&, WindowState& w) { w.background = rgb; });
  }

 private:
  WindowState* find(Desk& d) const {
    auto it = d.windows.find(id_);
    return it == d.windows.end() || it->second.closed ? nullptr : &it->second;
  }
  template <class F, class T>
  T read(F f, T fallback) const {
    return desk().with([&](Desk& d) -> T {
      auto* w = find(d);
      return w ? f(d, *w) : fallback;
    });
  }
  // Runs `f` on the window's state while it is open.
  template <class F>
  void change(F f) const {
    desk().with([&](Desk& d) {
      if (auto* w = find(d)) f(d, *w);
    });
  }

  WindowId id_;
  WindowAttributes attributes_;
  std::shared_ptr<appkit::NSWindow> ns_;
};

class SimBackend final : public Backend {
 public:
  WaitResult wait(std::optional<Instant> until) override {
    if (has_pending()) return WaitResult::Event;
    std::optional<std::chrono::milliseconds> idle;
    bool real_time = false;
    {
      auto d = desk().lock();
      std::optional<Instant> next;
      for (const auto& s : d->scripted)
        if (!next || s.at < *next) next = s.at;
      if (until && (!next || *until < *next)) {
        // A timer fires early once; waiting again for the same instant reaches it.
        const bool early = d->timer_lead.count() > 0 && d->woken_early != until;
        d->woken_early = early ? until : std::nullopt;
        d->now = std::max(d->now, early ? *until - d->timer_lead : *until);
        return WaitResult::TimeReached;
      }
      if (next) {
        d->now = std::max(d->now, *next);
        release_due(d);
        return WaitResult::Event;
      }
      idle = d->idle_wait;
      real_time = d->real_time;
    }
    if (!idle) return WaitResult::Idle;
    const auto since = std::chrono::steady_clock::now();
    bool posted;
    {
      std::unique_lock lock(mutex_);
      posted = posted_.wait_for(lock, *idle, [&] { return !queue_.empty() || main_jobs_; });
    }
    if (real_time) advance(std::chrono::steady_clock::now() - since);
    return posted ? WaitResult::Event : WaitResult::Idle;
  }
  Instant now() const override { return sim::now(); }
  std::expected<std::shared_ptr<Window>, Error> create_window(
      const WindowAttributes& attributes) override {
    auto locked = desk().lock();
    Desk& d = *locked;
    if (d.fail_window) {
      Error e(*d.fail_window);
      d.fail_window.reset();
      return std::unexpected(e);
    }
    WindowState w;
    w.id = d.next_id++;
    w.attributes = attributes;
    w.title = attributes.title;
    w.visible = attributes.visible;
    w.level = attributes.level;
    w.display = attributes.position ? display_at(d, *attributes.position)
                                    : (d.displays.empty() ? 1 : d.displays.front().id);
    const double scale = scale_of(d, w);
    w.size = to_physical(attributes.inner_size.value_or(Size{800, 600}), scale);
    if (attributes.position) {
      w.position = *attributes.position;
    } else if (const Display* s = display_of(d, w.display)) {
      w.position = {s->position.x + (int32_t(s->size.width) - int32_t(w.size.width)) / 2,
                    s->position.y + (int32_t(s->size.height) - int32_t(w.size.height)) / 2};
    }
    auto ns = std::make_shared<appkit::NSWindow>(appkit::event_loop_window_class());
    if (!attributes.decorations) ns->style_mask = appkit::kStyleResizable;
    if (attributes.fullsize_content_view) ns->style_mask |= appkit::kStyleFullSizeContentView;
    if (!attributes.decorations) appkit::sim::remove_window_buttons(*ns);
    sync_ns(d, w, *ns);
    const WindowId id = w.id;
    d.windows[id] = std::move(w);
    answer_needs_display();
    answer_keys();
    // The layer's windows have their delegate class, whose observer the framework guards.
    appkit::window_delegate_class();
    ns->delegate = std::make_shared<appkit::Object>(appkit::window_delegate_class());
    ns->register_for_dragged_types({appkit::kFilenamesPboardType});
    d.ns_windows[id] = ns;
    d.content_views[ns->content_view.get()] = id;
    d.views[id] = ns->content_view;
    ns->frame_set = [id, weak = std::weak_ptr<appkit::NSWindow>(ns)](const appkit::Rect& f) {
      const auto held = weak.lock();
      if (!held) return;
      desk().with([&](Desk& d) {
        auto it = d.windows.find(id);
        if (it == d.windows.end() || it->second.closed) return;
        take_ns_frame(d, it->second, *held, f);
      });
    };
    return std::make_shared<SimWindow>(id, attributes, std::move(ns));
  }
  std::vector<Monitor> monitors() const override {
    return desk().with([](const Desk& d) {
      std::vector<Monitor> out;
      for (const auto& s : d.displays)
        out.push_back({s.id, s.name, s.position, s.size, s.scale, s.refresh_millihertz});
      return out;
    });
  }
  void pump() override {
    auto d = desk().lock();
    release_due(d);
  }

 private:
  bool has_pending() {
    std::lock_guard lock(mutex_);
    return !queue_.empty() || main_jobs_;
  }
  // Scripted input whose time has come joins the queue in time order.
  void release_due(base::Guarded<Desk>::Locked& locked) {
    Desk& d = *locked;
    std::stable_sort(d.scripted.begin(), d.scripted.end(), [](const auto& a, const auto& b) {
      return a.at != b.at ? a.at < b.at : a.seq < b.seq;
    });
    auto it = d.scripted.begin();
    std::vector<std::function<void()>> actions;
    for (; it != d.scripted.end() && it->at <= d.now; ++it) {
      if (it->action)
        actions.push_back(std::move(it->action));
      else
        deliver(d, it->id, std::move(it->event));
    }
    d.scripted.erase(d.scripted.begin(), it);
    if (actions.empty()) return;
    // Actions change the desktop themselves, so they run with the desk unlocked.
    locked.held().unlock();
    for (auto& a : actions)
      a();
    locked.held().lock();
  }
};

}  // namespace

void reset() {
  desk().with([](Desk& d) { d = Desk{}; });
  panels().with([](Panels& p) {
    p.shows = 0;
    p.pointer = {};
    p.released = false;
    p.pressed_in.reset();
  });
  g_loop_claimed = false;
}

void set_displays(std::vector<Display> list) {
  // The screens follow the displays, in AppKit's coordinates.
  desk().with([&](Desk& d) {
    d.displays = std::move(list);
    std::vector<appkit::NSScreen> screens;
    const double primary_height =
        d.displays.empty() ? 0 : d.displays.front().size.height / d.displays.front().scale;
    for (const auto& s : d.displays) {
      const double w = s.size.width / s.scale, h = s.size.height / s.scale;
      screens.push_back(
          {{s.position.x / s.scale, primary_height - s.position.y / s.scale - h, w, h},
           s.scale,
           uint32_t(s.id)});
    }
    appkit::sim::set_screens(std::move(screens));
  });
}

std::vector<Display> displays() {
  return desk().with([](const Desk& d) { return d.displays; });
}

void set_display_scale(uint32_t display, double scale) {
  desk().with([&](Desk& d) {
    for (auto& s : d.displays) {
      if (s.id != display || s.scale == scale) continue;
      const double old = s.scale;
      s.scale = scale;
      for (auto& [id, w] : d.windows) {
        if (w.closed || w.display != display) continue;
        w.size = {uint32_t(std::lround(w.size.width / old * scale)),
                  uint32_t(std::lround(w.size.height / old * scale))};
        deliver(d, id, event::ScaleFactorChanged{scale});
        deliver(d, id, event::Resized{w.size});
        // The system redisplays a view whose backing changed.
        deliver(d, id, event::RedrawRequested{});
      }
    }
  });
}

Instant now() {
  return desk().with([](const Desk& d) { return d.now; });
}

void advance(std::chrono::nanoseconds step) {
  desk().with([&](Desk& d) { d.now += step; });
}

void send(WindowId id, WindowEvent e) {
  desk().with([&](Desk& d) { deliver(d, id, std::move(e)); });
}

event::KeyboardInput key(uint16_t virtual_key, Key logical, Key without_modifiers, bool pressed,
                         bool repeat) {
  KeyEvent k{std::move(logical), std::move(without_modifiers)};
  k.code = key_code_of_virtual(virtual_key);
  k.pressed = pressed;
  k.repeat = repeat;
  return {std::move(k)};
}

void send_at(Instant at, WindowId id, WindowEvent e) {
  desk().with([&](Desk& d) { d.scripted.push_back({at, d.seq++, id, std::move(e)}); });
}

void run_at(Instant at, std::function<void()> action) {
  desk().with([&](Desk& d) {
    d.scripted.push_back({at, d.seq++, 0, event::Destroyed{}, std::move(action)});
  });
}

namespace {

// Runs `f` on an open window's state.
template <class F>
void change_open(WindowId id, F f) {
  desk().with([&](Desk& d) {
    auto it = d.windows.find(id);
    if (it != d.windows.end() && !it->second.closed) f(d, it->second);
  });
}

}  // namespace

void resize(WindowId id, PhysicalSize size) {
  change_open(id, [&](Desk& d, WindowState& w) {
    w.size = size;
    deliver(d, id, event::Resized{size});
  });
}

void move(WindowId id, PhysicalPosition position) {
  change_open(id, [&](Desk& d, WindowState& w) {
    w.position = position;
    w.display = display_at(d, position);
    deliver(d, id, event::Moved{position});
  });
}

namespace {

// Desk locked: the window's NSWindow, and a panel holding its view, answer with its state.
void sync_now(const Desk& d, const WindowState& w) {
  if (const auto ns = d.ns_windows.find(w.id); ns != d.ns_windows.end())
    if (const auto held = ns->second.lock()) sync_ns(d, w, *held);
}

}  // namespace

void set_occluded(WindowId id, bool occluded) {
  change_open(id, [&](Desk& d, WindowState& w) {
    if (w.occluded == occluded) return;
    w.occluded = occluded;
    sync_now(d, w);
    deliver(d, id, event::Occluded{occluded});
  });
}

void set_occluded_unreported(WindowId id, bool occluded) {
  desk().with([&](Desk& d) {
    auto it = d.windows.find(id);
    if (it == d.windows.end()) return;
    it->second.occluded = occluded;
    sync_now(d, it->second);
  });
}

void focus(WindowId id) {
  change_open(id, [&](Desk& d, WindowState& w) {
    if (!w.visible || w.focused) return;
    for (auto& [other, o] : d.windows) {
      if (other != id && o.focused) {
        o.focused = false;
        deliver(d, other, event::Focused{false});
      }
    }
    w.focused = true;
    deliver(d, id, event::Focused{true});
  });
}

void unfocus(WindowId id) {
  change_open(id, [&](Desk& d, WindowState& w) {
    if (!w.focused) return;
    w.focused = false;
    deliver(d, id, event::Focused{false});
  });
}

void set_theme(std::optional<Theme> theme) {
  desk().with([&](Desk& d) {
    if (d.theme == theme) return;
    d.theme = theme;
    if (!theme) return;
    for (const auto& [id, w] : d.windows)
      if (!w.closed) deliver(d, id, event::ThemeChanged{*theme == Theme::Dark});
  });
}

void request_close(WindowId id) {
  send(id, event::CloseRequested{});
}

void set_full_screen(WindowId id, bool on) {
  desk().with([&](Desk& d) {
    auto it = d.windows.find(id);
    auto known = d.ns_windows.find(id);
    if (it == d.windows.end() || it->second.closed || known == d.ns_windows.end()) return;
    auto ns = known->second.lock();
    if (!ns || bool(ns->style_mask & appkit::kStyleFullScreen) == on) return;
    WindowState& w = it->second;
    std::pair<PhysicalPosition, PhysicalSize> frame{w.position, w.size};
    if (on) {
      d.before_full_screen[id] = frame;
      ns->style_mask |= appkit::kStyleFullScreen;
      if (const Display* s = display_of(d, w.display)) frame = {s->position, s->size};
    } else {
      ns->style_mask &= ~appkit::kStyleFullScreen;
      if (auto b = d.before_full_screen.find(id); b != d.before_full_screen.end()) {
        frame = b->second;
        d.before_full_screen.erase(b);
      }
    }
    if (w.position != frame.first) {
      w.position = frame.first;
      deliver(d, id, event::Moved{w.position});
    }
    if (w.size != frame.second) {
      w.size = frame.second;
      deliver(d, id, event::Resized{w.size});
    }
    d.scripted.push_back({d.now + kFullScreenTransition, d.seq++, 0, event::Destroyed{},
                          [weak = std::weak_ptr(ns), on] {
                            auto ns = weak.lock();
                            if (!ns) return;
                            // AppKit lays the title bar out again.
                            appkit::sim::layout_titlebar(*ns);
                            appkit::notification_center::post(
                                on ? appkit::kWindowDidEnterFullScreenNotification
                                   : appkit::kWindowDidExitFullScreenNotification,
                                ns.get());
                          }});
  });
}

void fail_next_window(std::string error) {
  desk().with([&](Desk& d) { d.fail_window = std::move(error); });
}

void set_timer_lead(std::chrono::nanoseconds lead) {
  desk().with([&](Desk& d) { d.timer_lead = lead; });
}

void set_idle_wait(std::optional<std::chrono::milliseconds> period) {
  desk().with([&](Desk& d) { d.idle_wait = period; });
}

void set_real_time(bool on) {
  desk().with([&](Desk& d) { d.real_time = on; });
}

std::vector<WindowId> windows() {
  return desk().with([](const Desk& d) {
    std::vector<WindowId> out;
    for (const auto& [id, w] : d.windows)
      if (!w.closed) out.push_back(id);
    return out;
  });
}

std::optional<WindowState> window(WindowId id) {
  return desk().with([&](const Desk& d) -> std::optional<WindowState> {
    auto it = d.windows.find(id);
    if (it == d.windows.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<WindowState> glance(WindowId id) {
  return desk().with([&](Desk& d) -> std::optional<WindowState> {
    auto it = d.windows.find(id);
    if (it == d.windows.end()) return std::nullopt;
    // The pixels step aside while the rest is copied.
    std::vector<uint8_t> frame = std::move(it->second.frame);
    std::optional<WindowState> out = it->second;
    it->second.frame = std::move(frame);
    return out;
  });
}

std::optional<std::array<uint8_t, 4>> shown_pixel(WindowId id, uint32_t x, uint32_t y) {
  const std::optional<WindowState> w = window(id);
  if (!w) return std::nullopt;
  const bool framed = x < w->frame_size.width && y < w->frame_size.height &&
                      (size_t(y) * w->frame_size.width + x + 1) * 4 <= w->frame.size();
  if (!framed) {
    if (!w->background) return std::nullopt;
    const auto& b = *w->background;
    return std::array<uint8_t, 4>{b[0], b[1], b[2], 255};
  }
  const uint8_t* p = &w->frame[(size_t(y) * w->frame_size.width + x) * 4];
  if (!w->background) return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
  std::array<uint8_t, 4> out{0, 0, 0, 255};
  for (size_t c = 0; c < 3; ++c)
    out[c] = uint8_t((p[c] * p[3] + (*w->background)[c] * (255 - p[3]) + 127) / 255);
  return out;
}

std::shared_ptr<appkit::NSView> content_view(WindowId id) {
  return desk().with([&](const Desk& d) -> std::shared_ptr<appkit::NSView> {
    const auto live = d.ns_windows.find(id);
    const auto it = d.views.find(id);
    if (live == d.ns_windows.end() || !live->second.lock() || it == d.views.end()) return nullptr;
    return it->second.lock();
  });
}

namespace {

// A panel's window's scale, 1 when its display is gone.
double panel_scale(const WindowState& w) {
  for (const auto& d : displays())
    if (d.id == w.display) return d.scale > 0 ? d.scale : 1;
  return 1;
}

bool contains(const WindowState& w, PhysicalPosition p) {
  return p.x >= w.position.x && p.y >= w.position.y && p.x < w.position.x + int64_t(w.size.width) &&
         p.y < w.position.y + int64_t(w.size.height);
}

}  // namespace

std::optional<WindowId> window_at(PhysicalPosition point) {
  struct Candidate {
    uint64_t order;
    WindowId window;
    std::function<bool(float, float)> takes_pointer_at;
  };
  auto candidates = panels().with([](const Panels& p) {
    std::vector<Candidate> out;
    for (const auto& panel : p.live)
      out.push_back({panel.order, panel.window, panel.routing.takes_pointer_at});
    return out;
  });
  std::sort(candidates.begin(), candidates.end(),
            [](const auto& a, const auto& b) { return a.order > b.order; });
  std::vector<WindowId> skip;
  for (const auto& c : candidates) {
    skip.push_back(c.window);
    const auto w = window(c.window);
    if (!w || !w->visible || !contains(*w, point)) continue;
    const double s = panel_scale(*w);
    if (c.takes_pointer_at(float((point.x - w->position.x) / s),
                           float((point.y - w->position.y) / s)))
      return c.window;
  }
  auto ids = windows();
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    if (std::find(skip.begin(), skip.end(), *it) != skip.end()) continue;
    const auto w = window(*it);
    if (w && w->visible && !w->closed && contains(*w, point)) return *it;
  }
  return std::nullopt;
}

namespace {

// The application's local monitors see a left-button event of the window before it is
// dispatched, at its location in the window's base coordinates.
void monitored_button(WindowId id, bool pressed, double x_points, double y_points) {
  std::shared_ptr<appkit::NSWindow> ns = desk().with([&](const Desk& d) {
    const auto it = d.ns_windows.find(id);
    return it == d.ns_windows.end() ? nullptr : it->second.lock();
  });
  if (!ns) return;
  // The event goes to the window that shows the view: a panel once the view moved into one.
  const std::shared_ptr<appkit::NSView> view = content_view(id);
  const appkit::NSWindow& shows = view && view->window() ? *view->window() : *ns;
  appkit::NSEvent e;
  e.type = pressed ? appkit::EventType::LeftMouseDown : appkit::EventType::LeftMouseUp;
  e.window_number = shows.window_number;
  e.location_x = x_points;
  e.location_y = shows.content_rect().height - y_points;
  appkit::sim::receive_event(e);
}

// The window-local point of a global one, in pixels and in points.
struct LocalPoint {
  double x = 0, y = 0;
  double scale = 1;
};
std::optional<LocalPoint> local_to(WindowId id, PhysicalPosition point) {
  const auto w = window(id);
  if (!w) return std::nullopt;
  return LocalPoint{double(point.x - w->position.x), double(point.y - w->position.y),
                    panel_scale(*w)};
}

}  // namespace

std::optional<WindowId> press(PhysicalPosition point) {
  const auto id = window_at(point);
  set_global_pointer(point);
  appkit::sim::set_pressed_mouse_buttons(1);
  panels().with([&](Panels& p) { p.pressed_in = id; });
  if (!id) return std::nullopt;
  const LocalPoint l = *local_to(*id, point);
  send(*id, event::CursorMoved{l.x, l.y});
  monitored_button(*id, true, l.x / l.scale, l.y / l.scale);
  send(*id, event::MouseInput{true, MouseButton::Left});
  return id;
}

void drag(PhysicalPosition point) {
  set_global_pointer(point);
  const auto id = panels().with([](const Panels& p) { return p.pressed_in; });
  if (!id) return;
  if (const auto l = local_to(*id, point)) send(*id, event::CursorMoved{l->x, l->y});
}

void release(bool delivered) {
  appkit::sim::set_pressed_mouse_buttons(0);
  const auto [id, at] = panels().with([](Panels& p) {
    return std::pair{std::exchange(p.pressed_in, std::nullopt), p.pointer};
  });
  // The panels look at the pointer again: the button is up.
  set_global_pointer(at, true);
  if (!id || !delivered) return;
  const auto l = local_to(*id, at);
  if (!l) return;
  monitored_button(*id, false, l->x / l->scale, l->y / l->scale);
  send(*id, event::MouseInput{false, MouseButton::Left});
}

std::optional<WindowId> click(PhysicalPosition point) {
  const auto id = press(point);
  release();
  return id;
}

void set_global_pointer(PhysicalPosition point, bool released) {
  // AppKit's mouse location, in points from the bottom left of the primary display.
  desk().with([&](const Desk& d) {
    const Display* display = display_of(d, display_at(d, point));
    const double scale = display ? display->scale : 1.0;
    const double primary_height =
        d.displays.empty() ? 0 : d.displays.front().size.height / d.displays.front().scale;
    appkit::sim::set_mouse_location({point.x / scale, primary_height - point.y / scale});
  });
  auto wakers = panels().with([&](Panels& p) {
    p.pointer = point;
    p.released = p.released || released;
    std::vector<std::function<void()>> out;
    for (const auto& panel : p.live)
      if (panel.shown) out.push_back(panel.routing.wake);
    return out;
  });
  for (auto& w : wakers)
    if (w) w();
}

bool claim_event_loop() {
  return !g_loop_claimed.exchange(true);
}

void release_event_loop() {
  g_loop_claimed = false;
}

}  // namespace os::window::sim

namespace os::window {

std::shared_ptr<Backend> make_sim_backend() {
  auto backend = std::make_shared<sim::SimBackend>();
  sim::desk().with([&](sim::Desk& d) { d.backend = backend; });
  return backend;
}

uint64_t add_panel(WindowId window, PanelRouting routing) {
  return sim::panels().with([&](sim::Panels& p) {
    const uint64_t token = p.next_token++;
    p.live.push_back({token, window, std::move(routing)});
    return token;
  });
}

void remove_panel(uint64_t panel) {
  sim::panels().with([&](sim::Panels& p) {
    std::erase_if(p.live, [&](const auto& e) { return e.token == panel; });
  });
}

void set_panel_shown(uint64_t panel, bool shown) {
  sim::panels().with([&](sim::Panels& p) {
    for (auto& e : p.live) {
      if (e.token != panel) continue;
      e.shown = shown;
      if (shown) e.order = ++p.shows;
    }
  });
}

GlobalPointer take_global_pointer() {
  return sim::panels().with([](sim::Panels& p) {
    return GlobalPointer{p.pointer, std::exchange(p.released, false)};
  });
}

}  // namespace os::window
