// The simulated desktop's windows and the backend the event loop runs on when no display is
// present.
#include "os/window/sim.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "os/sim/sim.h"
#include "os/window/backend.h"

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
  std::mutex mutex;
  std::vector<Display> displays{Display{}};
  std::map<WindowId, WindowState> windows;
  WindowId next_id = 1;
  Instant now = start_instant();
  std::vector<Scripted> scripted;
  uint64_t seq = 0;
  std::optional<std::string> fail_window;
  std::optional<std::chrono::milliseconds> idle_wait;
  std::chrono::nanoseconds timer_lead{0};
  std::optional<Instant> woken_early;  // the wait that already ended early once
  std::weak_ptr<Backend> backend;
  std::optional<Theme> theme = Theme::Light;
};

Desk& desk() {
  static Desk d;
  return d;
}

const os::sim::OnReset reset_desk([] {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  d.displays = {Display{}};
  d.windows.clear();
  d.next_id = 1;
  d.now = start_instant();
  d.scripted.clear();
  d.fail_window.reset();
  d.idle_wait.reset();
  d.timer_lead = std::chrono::nanoseconds(0);
  d.woken_early.reset();
  d.backend.reset();
  d.theme = Theme::Light;
});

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
  ns.backing_scale_factor = scale;
  ns.occlusion_state = w.occluded ? 0 : 2;
  const double primary_height =
      d.displays.empty() ? 0 : d.displays.front().size.height / d.displays.front().scale;
  const double width = w.size.width / scale, height = w.size.height / scale;
  const bool separate_bar = (ns.style_mask & appkit::kStyleTitled) &&
                            !(ns.style_mask & appkit::kStyleFullSizeContentView);
  const double outer = height + (separate_bar ? ns.titlebar_height : 0);
  ns.frame = {w.position.x / scale, primary_height - w.position.y / scale - outer, width, outer};
  ns.level = w.level == Level::AlwaysOnTop ? 3 : w.level == Level::AlwaysOnBottom ? -1 : 0;
}

class SimWindow final : public Window {
 public:
  SimWindow(WindowId id, WindowAttributes attributes, std::shared_ptr<appkit::NSWindow> ns)
      : id_(id), attributes_(std::move(attributes)), ns_(std::move(ns)) {}
  ~SimWindow() override {
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
    if (auto* w = find(d)) {
      w->visible_at_close = w->visible;
      w->closed = true;
      w->visible = false;
      w->focused = false;
    }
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
      Desk& d = desk();
      std::lock_guard lock(d.mutex);
      if (auto* w = find(d); w && w->focused) {
        w->focused = false;
        deliver(d, id_, event::Focused{false});
      }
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
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
    auto* w = find(d);
    if (!w) return std::nullopt;
    const PhysicalSize s = to_physical(size, scale_of(d, *w));
    if (s != w->size) {
      w->size = s;
      deliver(d, id_, event::Resized{s});
    }
    return s;
  }
  void set_outer_position(PhysicalPosition position) override {
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
    auto* w = find(d);
    if (!w || w->position == position) return;
    w->position = position;
    w->display = display_at(d, position);
    deliver(d, id_, event::Moved{position});
  }
  void set_min_inner_size(std::optional<Size> size) override {
    change([&](Desk&, WindowState& w) { w.attributes.min_inner_size = size; });
  }
  void set_max_inner_size(std::optional<Size> size) override {
    change([&](Desk&, WindowState& w) { w.attributes.max_inner_size = size; });
  }
  void set_window_level(Level level) override {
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
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
    if (auto* w = find(d)) {
      ++w->redraw_requests;
      deliver(d, id_, event::RedrawRequested{});
    }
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
    change([&](Desk&, WindowState& w) { w.cursor = icon; });
  }
  void set_cursor_visible(bool visible) override {
    change([&](Desk&, WindowState& w) { w.cursor_visible = visible; });
  }
  std::expected<void, Error> drag_window() override {
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
    auto* w = find(d);
    if (!w || !w->button_down) return std::unexpected(Error("no pointer button is down"));
    ++w->drags;
    return {};
  }
  std::optional<Theme> theme() const override {
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
    return d.theme;
  }
  const WindowAttributes& attributes() const override { return attributes_; }
  std::shared_ptr<appkit::NSWindow> ns_window() const override {
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
    if (auto* w = find(d)) sync_ns(d, *w, *ns_);
    return ns_;
  }
  void show_frame(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) override {
    change([&](Desk&, WindowState& w) {
      ++w.frames_shown;
      w.frame_size = {width, height};
      w.frame.assign(rgba.begin(), rgba.end());
    });
  }

 private:
  WindowState* find(Desk& d) const {
    auto it = d.windows.find(id_);
    return it == d.windows.end() || it->second.closed ? nullptr : &it->second;
  }
  template <class F, class T>
  T read(F f, T fallback) const {
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
    auto* w = find(d);
    return w ? f(d, *w) : fallback;
  }
  template <class F>
  void change(F f) {
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
    if (auto* w = find(d)) f(d, *w);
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
    {
      Desk& d = desk();
      std::lock_guard lock(d.mutex);
      std::optional<Instant> next;
      for (const auto& s : d.scripted)
        if (!next || s.at < *next) next = s.at;
      if (until && (!next || *until < *next)) {
        // A timer fires early once; waiting again for the same instant reaches it.
        const bool early = d.timer_lead.count() > 0 && d.woken_early != until;
        d.woken_early = early ? until : std::nullopt;
        d.now = std::max(d.now, early ? *until - d.timer_lead : *until);
        return WaitResult::TimeReached;
      }
      if (next) {
        d.now = std::max(d.now, *next);
        release_due(d);
        return WaitResult::Event;
      }
      idle = d.idle_wait;
    }
    if (!idle) return WaitResult::Idle;
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, *idle, [&] { return !queue_.empty() || main_jobs_; })
               ? WaitResult::Event
               : WaitResult::Idle;
  }
  Instant now() const override { return sim::now(); }
  std::expected<std::shared_ptr<Window>, Error> create_window(
      const WindowAttributes& attributes) override {
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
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
    auto ns = std::make_shared<appkit::NSWindow>();
    if (!attributes.decorations) ns->style_mask = appkit::kStyleResizable;
    if (attributes.fullsize_content_view) ns->style_mask |= appkit::kStyleFullSizeContentView;
    if (!attributes.decorations) ns->zoom_button.reset();
    sync_ns(d, w, *ns);
    const WindowId id = w.id;
    d.windows[id] = std::move(w);
    return std::make_shared<SimWindow>(id, attributes, std::move(ns));
  }
  std::vector<Monitor> monitors() const override {
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
    std::vector<Monitor> out;
    for (const auto& s : d.displays)
      out.push_back({s.id, s.name, s.position, s.size, s.scale, s.refresh_millihertz});
    return out;
  }
  void pump() override {
    Desk& d = desk();
    std::lock_guard lock(d.mutex);
    release_due(d);
  }

 private:
  bool has_pending() {
    std::lock_guard lock(mutex_);
    return !queue_.empty() || main_jobs_;
  }
  // Desk locked: scripted input whose time has come joins the queue in time order.
  void release_due(Desk& d) {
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
    d.mutex.unlock();
    for (auto& a : actions)
      a();
    d.mutex.lock();
  }
};

}  // namespace

void set_displays(std::vector<Display> list) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  d.displays = std::move(list);
  std::vector<appkit::NSScreen> screens;
  const double primary_height =
      d.displays.empty() ? 0 : d.displays.front().size.height / d.displays.front().scale;
  for (const auto& s : d.displays) {
    const double w = s.size.width / s.scale, h = s.size.height / s.scale;
    screens.push_back(
        {{s.position.x / s.scale, primary_height - s.position.y / s.scale - h, w, h}, s.scale});
  }
  appkit::set_screens(std::move(screens));
}

std::vector<Display> displays() {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  return d.displays;
}

void set_display_scale(uint32_t display, double scale) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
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
}

Instant now() {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  return d.now;
}

void advance(std::chrono::nanoseconds step) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  d.now += step;
}

void send(WindowId id, WindowEvent e) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  deliver(d, id, std::move(e));
}

void send_at(Instant at, WindowId id, WindowEvent e) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  d.scripted.push_back({at, d.seq++, id, std::move(e)});
}

void run_at(Instant at, std::function<void()> action) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  d.scripted.push_back({at, d.seq++, 0, event::Destroyed{}, std::move(action)});
}

void resize(WindowId id, PhysicalSize size) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  auto it = d.windows.find(id);
  if (it == d.windows.end() || it->second.closed) return;
  it->second.size = size;
  deliver(d, id, event::Resized{size});
}

void move(WindowId id, PhysicalPosition position) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  auto it = d.windows.find(id);
  if (it == d.windows.end() || it->second.closed) return;
  it->second.position = position;
  it->second.display = display_at(d, position);
  deliver(d, id, event::Moved{position});
}

void set_occluded(WindowId id, bool occluded) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  auto it = d.windows.find(id);
  if (it == d.windows.end() || it->second.closed || it->second.occluded == occluded) return;
  it->second.occluded = occluded;
  deliver(d, id, event::Occluded{occluded});
}

void set_occluded_unreported(WindowId id, bool occluded) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  auto it = d.windows.find(id);
  if (it != d.windows.end()) it->second.occluded = occluded;
}

void focus(WindowId id) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  auto it = d.windows.find(id);
  if (it == d.windows.end() || it->second.closed || !it->second.visible || it->second.focused)
    return;
  for (auto& [other, w] : d.windows) {
    if (other != id && w.focused) {
      w.focused = false;
      deliver(d, other, event::Focused{false});
    }
  }
  it->second.focused = true;
  deliver(d, id, event::Focused{true});
}

void set_theme(std::optional<Theme> theme) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  if (d.theme == theme) return;
  d.theme = theme;
  if (!theme) return;
  for (const auto& [id, w] : d.windows)
    if (!w.closed) deliver(d, id, event::ThemeChanged{*theme == Theme::Dark});
}

void request_close(WindowId id) {
  send(id, event::CloseRequested{});
}

void fail_next_window(std::string error) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  d.fail_window = std::move(error);
}

void set_timer_lead(std::chrono::nanoseconds lead) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  d.timer_lead = lead;
}

void set_idle_wait(std::optional<std::chrono::milliseconds> period) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  d.idle_wait = period;
}

std::vector<WindowId> windows() {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  std::vector<WindowId> out;
  for (const auto& [id, w] : d.windows)
    if (!w.closed) out.push_back(id);
  return out;
}

std::optional<WindowState> window(WindowId id) {
  Desk& d = desk();
  std::lock_guard lock(d.mutex);
  auto it = d.windows.find(id);
  if (it == d.windows.end()) return std::nullopt;
  return it->second;
}

}  // namespace os::window::sim

namespace os::window {

std::shared_ptr<Backend> make_sim_backend() {
  auto backend = std::make_shared<sim::SimBackend>();
  auto& d = sim::desk();
  std::lock_guard lock(d.mutex);
  d.backend = backend;
  return backend;
}

}  // namespace os::window
