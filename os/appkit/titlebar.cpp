// The title-bar views of the simulated windows, kept beside each window from the first time
// its buttons are asked for.
#include "os/appkit/titlebar.h"

#include <any>
#include <array>
#include <map>

#include "base/guarded.h"

namespace os::appkit {

struct TitlebarAccess {
  static void attach(TitlebarView& view, const std::shared_ptr<TitlebarView>& superview,
                     const NSWindow* window) {
    view.superview_ = superview;
    view.window_ = window;
  }
  static void detach(TitlebarView& view) { view.window_ = nullptr; }
};

namespace {

constexpr double kButtonSpacing = 20, kButtonX = 7, kButtonTop = 6;
constexpr double kButtonWidth = 14, kButtonHeight = 16;

struct Titlebar {
  std::shared_ptr<TitlebarView> container, view;
  std::array<std::shared_ptr<TitlebarView>, 3> buttons;
  bool removed = false;
};

base::Guarded<std::map<const NSWindow*, Titlebar>>& titlebars() {
  static base::Guarded<std::map<const NSWindow*, Titlebar>> t;
  return t;
}

// A class of AppKit's with its own layout.
std::shared_ptr<Class> view_class(const char* name, Method layout) {
  if (auto cls = objc::get_class(name)) return cls;
  auto cls = objc::allocate_class_pair(objc::ns_object(), name);
  if (!cls) return objc::get_class(name);
  objc::class_add_method(*cls, "layout", std::move(layout));
  objc::register_class_pair(cls);
  return cls;
}

std::shared_ptr<Class> container_class() {
  return view_class("NSTitlebarContainerView", [](Object& self, std::vector<std::any>) {
    auto& view = static_cast<TitlebarView&>(self);
    if (const NSWindow* w = view.window())
      view.frame = {0, w->frame.height - w->titlebar_height, w->frame.width, w->titlebar_height};
    return std::any();
  });
}

std::shared_ptr<Class> titlebar_view_class() {
  return view_class("NSTitlebarView", [](Object& self, std::vector<std::any>) {
    auto& view = static_cast<TitlebarView&>(self);
    const NSWindow* w = view.window();
    if (!w) return std::any();
    for (int k = 0; k < 3; ++k) {
      if (auto b = standard_window_button(*w, k))
        b->frame = {kButtonX + k * kButtonSpacing, w->titlebar_height - kButtonTop - kButtonHeight,
                    kButtonWidth, kButtonHeight};
    }
    return std::any();
  });
}

std::shared_ptr<Class> button_class() {
  if (auto cls = objc::get_class("NSButton")) return cls;
  auto cls = objc::allocate_class_pair(objc::ns_object(), "NSButton");
  if (!cls) return objc::get_class("NSButton");
  objc::register_class_pair(cls);
  return cls;
}

// The window's title bar, made at AppKit's standard place the first time.
Titlebar* titlebar_of(std::map<const NSWindow*, Titlebar>& all, const NSWindow& window) {
  auto it = all.find(&window);
  if (it != all.end()) return &it->second;
  Titlebar t;
  t.container = std::make_shared<TitlebarView>(container_class());
  t.view = std::make_shared<TitlebarView>(titlebar_view_class());
  TitlebarAccess::attach(*t.container, nullptr, &window);
  TitlebarAccess::attach(*t.view, t.container, &window);
  t.container->frame = {0, window.frame.height - window.titlebar_height, window.frame.width,
                        window.titlebar_height};
  t.view->frame = {0, 0, window.frame.width, window.titlebar_height};
  for (int k = 0; k < 3; ++k) {
    t.buttons[size_t(k)] = std::make_shared<TitlebarView>(button_class());
    TitlebarAccess::attach(*t.buttons[size_t(k)], t.view, &window);
    t.buttons[size_t(k)]->frame = {kButtonX + k * kButtonSpacing,
                                   window.titlebar_height - kButtonTop - kButtonHeight,
                                   kButtonWidth, kButtonHeight};
  }
  return &all.emplace(&window, std::move(t)).first->second;
}

}  // namespace

std::shared_ptr<TitlebarView> standard_window_button(const NSWindow& window, int kind) {
  if (!(window.style_mask & kStyleTitled) || kind < 0 || kind > 2) return nullptr;
  return titlebars().with([&](auto& all) -> std::shared_ptr<TitlebarView> {
    Titlebar* t = titlebar_of(all, window);
    return t->removed ? nullptr : t->buttons[size_t(kind)];
  });
}

namespace sim {

void layout_titlebar(const NSWindow& window) {
  if (!standard_window_button(window, 0)) return;
  // The layouts run outside the lock: an installed hook asks for the buttons again.
  const auto [container, view] = titlebars().with([&](auto& all) {
    Titlebar* t = titlebar_of(all, window);
    return std::pair{t->container, t->view};
  });
  container->send("layout");
  view->send("layout");
}

void remove_window_buttons(const NSWindow& window) {
  titlebars().with([&](auto& all) { titlebar_of(all, window)->removed = true; });
}

void forget_titlebar(const NSWindow& window) {
  titlebars().with([&](auto& all) {
    auto it = all.find(&window);
    if (it == all.end()) return;
    for (auto* v : {&it->second.container, &it->second.view})
      TitlebarAccess::detach(**v);
    for (auto& b : it->second.buttons)
      TitlebarAccess::detach(*b);
    all.erase(it);
  });
}

}  // namespace sim
}  // namespace os::appkit
