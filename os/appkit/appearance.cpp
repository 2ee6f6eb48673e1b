// The simulated system's appearances, colours and settings, and the AppKit calls that read
// them.
#include "os/appkit/appearance.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "base/guarded.h"
#include "os/appkit/ns_window.h"
#include "os/appkit/sim.h"

namespace os::appkit {
namespace {

struct Colors {
  std::optional<NSColor> accent, focus;
};

// The system blue accents, sRGB #007AFF and #0A84FF, and their focus rings at half alpha.
std::map<std::string, Colors, std::less<>> default_colors() {
  const NSColor light{{0, 122 / 255.0, 1, 1}}, dark{{10 / 255.0, 132 / 255.0, 1, 1}};
  NSColor light_ring = light, dark_ring = dark;
  light_ring.components[3] = dark_ring.components[3] = 0.5;
  return {{kAppearanceNameAqua, {light, light_ring}}, {kAppearanceNameDarkAqua, {dark, dark_ring}}};
}

struct System {
  std::map<std::string, Colors, std::less<>> appearances = default_colors();
  bool performs = true;
  int64_t scroller_style = 1;
  bool reduce_motion = false;
  bool full_keyboard_access = false;
  uint64_t color_reads = 0;
};
base::Guarded<System> g_system;

thread_local const NSAppearance* t_drawing = nullptr;

base::Guarded<std::vector<ObservedChange>> g_observed;

std::mutex g_windows_lock;
std::vector<NSWindow*> g_windows;

}  // namespace

std::optional<NSColor> NSColor::using_srgb() const {
  if (!converts_to_srgb) return std::nullopt;
  return *this;
}

std::shared_ptr<NSAppearance> NSAppearance::named(const std::string& name) {
  const bool known = g_system.with([&](System& s) { return s.appearances.contains(name); });
  return known ? std::make_shared<NSAppearance>(name) : nullptr;
}

bool NSAppearance::responds_to_perform_as_current() const {
  return g_system.with([](System& s) { return s.performs; });
}

void NSAppearance::perform_as_current_drawing_appearance(const std::function<void()>& block) const {
  const NSAppearance* previous = t_drawing;
  t_drawing = this;
  block();
  t_drawing = previous;
}

std::optional<NSColor> system_color(std::string_view selector) {
  const std::string appearance = t_drawing ? t_drawing->name() : kAppearanceNameAqua;
  return g_system.with([&](System& s) -> std::optional<NSColor> {
    ++s.color_reads;
    const auto it = s.appearances.find(appearance);
    if (it == s.appearances.end()) return std::nullopt;
    if (selector == "controlAccentColor") return it->second.accent;
    if (selector == "keyboardFocusIndicatorColor") return it->second.focus;
    return std::nullopt;
  });
}

int64_t preferred_scroller_style() {
  return g_system.with([](System& s) { return s.scroller_style; });
}

bool user_default_bool(const std::string& key) {
  const std::optional<std::string> v = user_default_string(key);
  return v && (*v == "1" || *v == "YES" || *v == "true");
}

bool accessibility_display_should_reduce_motion() {
  return g_system.with([](System& s) { return s.reduce_motion; });
}

bool full_keyboard_access_enabled() {
  return g_system.with([](System& s) { return s.full_keyboard_access; });
}

std::vector<NSWindow*> application_windows() {
  const std::lock_guard lock(g_windows_lock);
  return g_windows;
}

bool is_appearance(const std::any& value) {
  const auto* a = std::any_cast<std::shared_ptr<NSAppearance>>(&value);
  return a && *a;
}

std::shared_ptr<Class> window_delegate_class() {
  static const std::shared_ptr<Class> cls = [] {
    auto c = objc::allocate_class_pair(objc::ns_object(), "QuonWindowDelegate");
    if (!c) return objc::get_class("QuonWindowDelegate");
    c->methods.emplace(kObserveValueSelector, [](Object&, std::vector<std::any> args) {
      ObservedChange seen = std::any_cast<ObservedChange>(args.at(0));
      g_observed.with([&](std::vector<ObservedChange>& v) { v.push_back(std::move(seen)); });
      return std::any();
    });
    // The window layer takes file drags at window level.
    c->methods.emplace("draggingEntered:",
                       [](Object&, std::vector<std::any>) { return std::any(uint64_t{0}); });
    objc::register_class_pair(c);
    return c;
  }();
  return cls;
}

namespace sim::appearance {

void add_window(NSWindow* window) {
  const std::lock_guard lock(g_windows_lock);
  g_windows.push_back(window);
}

void remove_window(NSWindow* window) {
  const std::lock_guard lock(g_windows_lock);
  std::erase(g_windows, window);
}

void reset() {
  g_system.with([](System& s) { s = System{}; });
  g_observed.with([](std::vector<ObservedChange>& v) { v.clear(); });
}

std::vector<ObservedChange> observed() {
  return g_observed.with([](std::vector<ObservedChange>& v) { return v; });
}

void set_colors(const std::string& appearance, std::optional<NSColor> accent,
                std::optional<NSColor> focus) {
  g_system.with([&](System& s) { s.appearances[appearance] = {accent, focus}; });
}

void remove(const std::string& appearance) {
  g_system.with([&](System& s) { s.appearances.erase(appearance); });
}

void set_performs(bool performs) {
  g_system.with([&](System& s) { s.performs = performs; });
}

void set_scroller_style(int64_t style) {
  g_system.with([&](System& s) { s.scroller_style = style; });
}

void set_reduce_motion(bool on) {
  g_system.with([&](System& s) { s.reduce_motion = on; });
}

void set_full_keyboard_access(bool on) {
  g_system.with([&](System& s) { s.full_keyboard_access = on; });
}

uint64_t color_reads() {
  return g_system.with([](System& s) { return s.color_reads; });
}

}  // namespace sim::appearance
}  // namespace os::appkit
