// What the simulated desktop holds for AppKit, its controls, and the AppKit calls that only the
// simulated system answers.
#include "os/appkit/sim.h"

#include "os/appkit/animation.h"

#include "os/appkit/ns_cursor.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <utility>

#include "base/guarded.h"
#include "os/appkit/apple_event.h"
#include "os/appkit/application.h"
#include "os/appkit/dragging_info.h"
#include "os/appkit/dragging_session.h"
#include "os/appkit/event_monitor.h"
#include "os/appkit/menu_sim.h"
#include "os/appkit/notification_center.h"
#include "os/appkit/one_open.h"
#include "os/dispatch/main_queue.h"

namespace os::appkit {
namespace {

const std::vector<NSScreen> kDefaultScreens{NSScreen{{0, 0, 1440, 900}, 2}};

base::Guarded<std::vector<NSScreen>> g_screens(kDefaultScreens);
std::atomic<uint32_t> g_next_window_number{1};
struct ForcedNumber {
  uint32_t number = 0;
  uint32_t after = 0;
};
base::Guarded<std::optional<ForcedNumber>> g_forced_window_number;
std::atomic<bool> g_glass{true};
std::atomic<int> g_fail_effect_views{0};

struct Defaults {
  std::map<std::string, std::string> strings;
  std::optional<double> uptime;
};
base::Guarded<Defaults> g_defaults;

struct Monitors {
  struct Entry {
    MonitorId id = 0;
    uint64_t mask = 0;
    std::shared_ptr<LocalMonitor> handler;
  };
  std::vector<Entry> installed;
  struct GlobalEntry {
    MonitorId id = 0;
    uint64_t mask = 0;
    std::shared_ptr<GlobalMonitor> handler;
  };
  std::vector<GlobalEntry> global;
  uint64_t buttons = 0;
  MonitorId next = 1;
  int failures = 0;
  Point pointer;
};
base::Guarded<Monitors> g_monitors;

OneOpen<FilePanel> g_panel;

struct RuntimeFailures {
  int classes = 0;
  int methods = 0;
};
base::Guarded<RuntimeFailures> g_runtime_failures;

struct Observer {
  uint64_t token = 0;
  std::string name;
  const void* object = nullptr;
  std::function<void()> block;
};
struct Centre {
  std::vector<Observer> observers;
  uint64_t next = 1;
};
base::Guarded<Centre> g_centre;

struct Failure {
  std::string reason;
  int remaining;
};
struct Board {
  std::vector<pasteboard::Item> items;
  int64_t change_count = 0;
  std::map<sim::pasteboard::Op, Failure> failures;
};
base::Guarded<Board> g_board;

struct Injection {
  std::string message;
  int times = 0;
};
struct StatusBar {
  std::map<sim::status_bar::Operation, Injection> failures;
  std::map<uint64_t, sim::status_bar::ShownItem> shown;
  uint64_t next_handle = 1;
  // Kept across resets: it is installed once per process.
  std::shared_ptr<MenuEventHandler> handler;
};
base::Guarded<StatusBar> g_status_bar;

bool has_enabled_item(const std::vector<MenuNode>& nodes, std::string_view id) {
  for (const auto& node : nodes) {
    if (!node.enabled) continue;
    if (node.kind == MenuNode::Kind::Submenu) {
      if (has_enabled_item(node.children, id)) return true;
    } else if (node.kind != MenuNode::Kind::Separator && node.id == id) {
      return true;
    }
  }
  return false;
}

bool take_one(int& remaining) {
  if (remaining <= 0) return false;
  --remaining;
  return true;
}

}  // namespace

std::optional<MonitorId> add_local_monitor(uint64_t mask, LocalMonitor handler) {
  return g_monitors.with([&](Monitors& m) -> std::optional<MonitorId> {
    if (take_one(m.failures)) return std::nullopt;
    const MonitorId id = m.next++;
    m.installed.push_back({id, mask, std::make_shared<LocalMonitor>(std::move(handler))});
    return id;
  });
}

std::optional<MonitorId> add_global_monitor(uint64_t mask, GlobalMonitor handler) {
  return g_monitors.with([&](Monitors& m) -> std::optional<MonitorId> {
    if (take_one(m.failures)) return std::nullopt;
    const MonitorId id = m.next++;
    m.global.push_back({id, mask, std::make_shared<GlobalMonitor>(std::move(handler))});
    return id;
  });
}

uint64_t pressed_mouse_buttons() {
  return g_monitors.with([](const Monitors& m) { return m.buttons; });
}

namespace sim_animations {

struct Animations {
  bool available = true;
  bool grouping = false;
  double duration = 0;
  std::function<void()> completion;
  std::vector<sim::AnimationGroup> ended;
  std::vector<std::function<void()>> pending;
};
base::Guarded<Animations> g_animations;

}  // namespace sim_animations

using sim_animations::Animations;
using sim_animations::g_animations;

bool animation_context_available() {
  return g_animations.with([](const Animations& a) { return a.available; });
}

void begin_animation_group() {
  g_animations.with([](Animations& a) {
    a.grouping = true;
    a.duration = 0;
    a.completion = {};
  });
}

void set_animation_duration(double seconds) {
  g_animations.with([&](Animations& a) { a.duration = seconds; });
}

void set_animation_completion(std::function<void()> handler) {
  g_animations.with([&](Animations& a) { a.completion = std::move(handler); });
}

void end_animation_group() {
  g_animations.with([](Animations& a) {
    a.grouping = false;
    a.ended.push_back({a.duration, bool(a.completion)});
    if (a.completion) a.pending.push_back(std::move(a.completion));
    a.completion = {};
  });
}

void remove_monitor(MonitorId monitor) {
  g_monitors.with([&](Monitors& m) {
    std::erase_if(m.installed, [&](const Monitors::Entry& e) { return e.id == monitor; });
    std::erase_if(m.global, [&](const Monitors::GlobalEntry& e) { return e.id == monitor; });
  });
}

Point mouse_location() {
  return g_monitors.with([](const Monitors& m) { return m.pointer; });
}

std::vector<NSScreen> screens() {
  return g_screens.with([](const auto& s) { return s; });
}

std::shared_ptr<EffectView> make_effect_view(EffectView::Kind kind) {
  if (kind == EffectView::Kind::Glass && !g_glass.load()) return nullptr;
  if (g_fail_effect_views.load() > 0) {
    --g_fail_effect_views;
    return nullptr;
  }
  auto v = std::make_shared<EffectView>();
  v->kind = kind;
  return v;
}

bool glass_effect_view_exists() {
  return g_glass.load();
}

std::optional<NSScreen> main_screen() {
  return g_screens.with(
      [](const auto& s) { return s.empty() ? std::nullopt : std::optional<NSScreen>(s.front()); });
}

void begin_file_panel(FilePanel panel, PanelDone done) {
  g_panel.open(std::move(panel), std::move(done));
}

void end_file_panel() {
  g_panel.close();
}

std::optional<std::string> user_default_string(const std::string& key) {
  return g_defaults.with([&](const Defaults& d) -> std::optional<std::string> {
    auto it = d.strings.find(key);
    if (it == d.strings.end()) return std::nullopt;
    return it->second;
  });
}

void set_user_default(const std::string& key, std::optional<std::string> value) {
  g_defaults.with([&](Defaults& d) {
    if (value)
      d.strings[key] = std::move(*value);
    else
      d.strings.erase(key);
  });
}

namespace notification_center {

uint64_t add_observer(std::string name, const void* object, std::function<void()> block) {
  return g_centre.with([&](Centre& c) {
    const uint64_t token = c.next++;
    c.observers.push_back({token, std::move(name), object, std::move(block)});
    return token;
  });
}

void remove_observer(uint64_t token) {
  g_centre.with([&](Centre& c) {
    std::erase_if(c.observers, [&](const Observer& o) { return o.token == token; });
  });
}

void post(const std::string& name, const void* object) {
  // Blocks run outside the lock, each looked up again so that one removed meanwhile is not run.
  const auto tokens = g_centre.with([&](const Centre& c) {
    std::vector<uint64_t> out;
    for (const Observer& o : c.observers)
      if (o.name == name && (!o.object || o.object == object)) out.push_back(o.token);
    return out;
  });
  for (uint64_t token : tokens) {
    auto block = g_centre.with([&](const Centre& c) -> std::optional<std::function<void()>> {
      auto it = std::ranges::find(c.observers, token, &Observer::token);
      if (it == c.observers.end()) return std::nullopt;
      return it->block;
    });
    if (block) (*block)();
  }
}

size_t observer_count() {
  return g_centre.with([](const Centre& c) { return c.observers.size(); });
}

}  // namespace notification_center

namespace sim {

void reset() {
  NSApplication::shared().reset();
  g_glass = true;
  g_fail_effect_views = 0;
  g_animations.with([](Animations& a) { a = Animations{}; });
  appearance::reset();
  g_screens.with([](auto& s) { s = kDefaultScreens; });
  g_next_window_number = 1;
  g_forced_window_number.with([](auto& n) { n.reset(); });
  g_defaults.with([](Defaults& d) { d = Defaults{}; });
  sim::reset_cursors();
  g_monitors.with([](Monitors& m) { m = Monitors{}; });
  g_panel.close();
  sim::set_apple_event_manager_missing(false);
  reset_menus();
  g_runtime_failures.with([](RuntimeFailures& f) { f = RuntimeFailures{}; });
  g_centre.with([](Centre& c) { c.observers.clear(); });
  g_board.with([](Board& b) { b = Board{}; });
  g_status_bar.with([](StatusBar& b) {
    b.failures.clear();
    b.shown.clear();
  });
  fail_icons(false);
  fail_bitmaps(false);
  dragging::reset();
  drops::reset();
}

namespace {
std::atomic<bool> g_no_icons{false}, g_no_bitmaps{false};
}  // namespace

void fail_icons(bool fail) {
  g_no_icons.store(fail);
}

void fail_bitmaps(bool fail) {
  g_no_bitmaps.store(fail);
}

bool icons_fail() {
  return g_no_icons.load();
}

bool bitmaps_fail() {
  return g_no_bitmaps.load();
}

void set_glass_available(bool available) {
  g_glass = available;
}

void fail_next_effect_views(int count) {
  g_fail_effect_views = count;
}

void set_screens(std::vector<NSScreen> screens) {
  g_screens.with([&](auto& s) { s = std::move(screens); });
}

void set_system_uptime(std::optional<double> seconds) {
  g_defaults.with([&](Defaults& d) { d.uptime = seconds; });
}

void set_mouse_location(Point p) {
  g_monitors.with([&](Monitors& m) { m.pointer = p; });
}

std::optional<NSEvent> receive_event(const NSEvent& event) {
  // The handlers run outside the lock: one may add or remove monitors.
  const uint64_t bit = event_mask(event.type);
  const auto handlers = g_monitors.with([&](const Monitors& m) {
    std::vector<std::shared_ptr<LocalMonitor>> out;
    for (const auto& e : m.installed)
      if (e.mask & bit) out.push_back(e.handler);
    return out;
  });
  std::optional<NSEvent> passed = event;
  for (const auto& h : handlers) {
    passed = (*h)(*passed);
    if (!passed) break;
  }
  return passed;
}

void send_global_event(const NSEvent& event) {
  const uint64_t bit = event_mask(event.type);
  const auto handlers = g_monitors.with([&](const Monitors& m) {
    std::vector<std::shared_ptr<GlobalMonitor>> out;
    for (const auto& e : m.global)
      if (e.mask & bit) out.push_back(e.handler);
    return out;
  });
  for (const auto& h : handlers)
    (*h)(event);
}

void set_pressed_mouse_buttons(uint64_t buttons) {
  g_monitors.with([&](Monitors& m) { m.buttons = buttons; });
}

void set_animation_context_available(bool available) {
  g_animations.with([&](Animations& a) { a.available = available; });
}

std::vector<AnimationGroup> animation_groups() {
  return g_animations.with([](const Animations& a) { return a.ended; });
}

size_t finish_animations() {
  // The handlers run outside the lock: one may start another group.
  auto handlers = g_animations.with([](Animations& a) { return std::exchange(a.pending, {}); });
  for (auto& h : handlers)
    h();
  return handlers.size();
}

size_t global_monitor_count() {
  return g_monitors.with([](const Monitors& m) { return m.global.size(); });
}

size_t local_monitor_count() {
  return g_monitors.with([](const Monitors& m) { return m.installed.size(); });
}

void fail_next_monitors(int count) {
  g_monitors.with([&](Monitors& m) { m.failures = count; });
}

std::vector<ToolTip> tool_tips(const NSView& view) {
  std::vector<ToolTip> out;
  for (const NSView::ToolTipRect& t : view.tool_tips_) {
    const auto owner = t.owner.lock();
    out.push_back({t.tag, t.rect, owner ? std::optional(owner->text) : std::nullopt});
  }
  return out;
}

ToolTipCalls tool_tip_calls(const NSView& view) {
  return {view.adds_, view.removes_, view.remove_alls_};
}

std::optional<FilePanel> open_panel() {
  return g_panel.shown();
}

bool complete_panel(std::optional<std::string> path) {
  return g_panel.complete(std::move(path), [](const FilePanel&) { return true; });
}

bool send_url(const std::string& url) {
  return send_get_url_event(url);
}

void fail_url_handler(bool fail) {
  set_apple_event_manager_missing(fail);
}

void fail_next_class_creations(int count) {
  g_runtime_failures.with([&](RuntimeFailures& f) { f.classes = count; });
}

void fail_next_method_additions(int count) {
  g_runtime_failures.with([&](RuntimeFailures& f) { f.methods = count; });
}

void force_next_window_number(uint32_t number, uint32_t after) {
  g_forced_window_number.with([&](auto& n) { n = ForcedNumber{number, after}; });
}

uint32_t next_window_number() {
  const std::optional<uint32_t> forced =
      g_forced_window_number.with([](std::optional<ForcedNumber>& n) -> std::optional<uint32_t> {
        if (!n) return std::nullopt;
        if (n->after > 0) {
          --n->after;
          return std::nullopt;
        }
        return std::exchange(n, std::nullopt)->number;
      });
  return forced ? *forced : g_next_window_number++;
}

std::optional<double> system_uptime() {
  return g_defaults.with([](const Defaults& d) { return d.uptime; });
}

bool take_class_creation_failure() {
  return g_runtime_failures.with([](RuntimeFailures& f) { return take_one(f.classes); });
}

bool take_method_addition_failure() {
  return g_runtime_failures.with([](RuntimeFailures& f) { return take_one(f.methods); });
}

namespace pasteboard {

void inject_failure(Op op, std::string reason, int times) {
  g_board.with([&](Board& b) {
    if (times == 0) {
      b.failures.erase(op);
      return;
    }
    b.failures[op] = Failure{std::move(reason), times};
  });
}

void clear_failures() {
  g_board.with([](Board& b) { b.failures.clear(); });
}

void set_items(std::vector<appkit::pasteboard::Item> items) {
  g_board.with([&](Board& b) {
    b.items = std::move(items);
    ++b.change_count;
  });
}

void set_text(std::string text) {
  set_items({appkit::pasteboard::Text{std::move(text)}});
}

std::vector<appkit::pasteboard::Item> items() {
  return g_board.with([](const Board& b) { return b.items; });
}

int64_t change_count() {
  return g_board.with([](const Board& b) { return b.change_count; });
}

std::optional<std::string> take_failure(Op op) {
  return g_board.with([&](Board& b) -> std::optional<std::string> {
    auto it = b.failures.find(op);
    if (it == b.failures.end()) return std::nullopt;
    std::string reason = it->second.reason;
    if (it->second.remaining != kAlways && --it->second.remaining == 0) b.failures.erase(it);
    return reason;
  });
}

}  // namespace pasteboard

namespace status_bar {

void inject_failure(Operation op, std::string message, int times) {
  g_status_bar.with([&](StatusBar& b) { b.failures[op] = {std::move(message), times}; });
}

std::vector<ShownItem> items() {
  return g_status_bar.with([](const StatusBar& b) {
    std::vector<ShownItem> out;
    for (const auto& [handle, item] : b.shown)
      out.push_back(item);
    return out;
  });
}

bool click_menu_item(std::string_view menu_id) {
  auto handler = g_status_bar.with(
      [&](const StatusBar& b) -> std::optional<std::shared_ptr<MenuEventHandler>> {
        bool found = false;
        for (const auto& [handle, item] : b.shown)
          found = found || has_enabled_item(item.menu, menu_id);
        if (!found) return std::nullopt;
        return b.handler;
      });
  if (!handler) return false;
  if (*handler) {
    os::dispatch::async_main([handler = *handler, id = std::string(menu_id)] { (*handler)(id); });
  }
  return true;
}

std::optional<Error> take_failure(Operation op) {
  return g_status_bar.with([&](StatusBar& b) -> std::optional<Error> {
    auto it = b.failures.find(op);
    if (it == b.failures.end()) return std::nullopt;
    Error error(it->second.message);
    if (it->second.times != -1 && --it->second.times <= 0) b.failures.erase(it);
    return error;
  });
}

uint64_t show(ShownItem item) {
  return g_status_bar.with([&](StatusBar& b) {
    uint64_t handle = b.next_handle++;
    b.shown.emplace(handle, std::move(item));
    return handle;
  });
}

bool replace_menu(uint64_t handle, std::vector<MenuNode> menu) {
  return g_status_bar.with([&](StatusBar& b) {
    auto it = b.shown.find(handle);
    if (it == b.shown.end()) return false;
    it->second.menu = std::move(menu);
    return true;
  });
}

void remove(uint64_t handle) {
  g_status_bar.with([&](StatusBar& b) { b.shown.erase(handle); });
}

void set_handler(MenuEventHandler handler) {
  g_status_bar.with(
      [&](StatusBar& b) { b.handler = std::make_shared<MenuEventHandler>(std::move(handler)); });
}

}  // namespace status_bar
}  // namespace sim
}  // namespace os::appkit
