// The panel bridge: patched classes, the window forwards, the click-through hit test and
// putting a view back.
#include "quon/platform/panel_bridge.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "base/guarded.h"

namespace quon::platform::panel_bridge {

namespace ak = os::appkit;

const Forward kForwards[15] = {
    {"contentView", false, true},
    {"isVisible", false, false},
    {"occlusionState", false, false},
    {"backingScaleFactor", false, false},
    {"screen", false, false},
    {"invalidateCursorRectsForView:", false, false},
    {"frame", true, false},
    {"isKeyWindow", true, false},
    {"inLiveResize", true, false},
    {"setTitle:", true, false},
    {"setIgnoresMouseEvents:", true, true},
    {"setContentSize:", true, true},
    {"setFrame:display:", true, true},
    {"setLevel:", true, true},
    {"setFrameOrigin:", true, true},
};

namespace panel_bridge_impl {

struct Patched {
  std::shared_ptr<ak::Class> cls, superclass;
};

base::Guarded<std::vector<Patched>>& patched() {
  static base::Guarded<std::vector<Patched>> list;
  return list;
}

struct Registries {
  std::map<const ak::Object*, Source> windows;
  std::map<const ak::Object*, std::shared_ptr<PanelPointer>> views;
  std::set<const ak::NSWindow*> reattached;
};

Registries& registries() {
  thread_local Registries r;
  return r;
}

const Source* source_of(const ak::Object& window) {
  auto& w = registries().windows;
  const auto it = w.find(&window);
  return it == w.end() ? nullptr : &it->second;
}

ak::Method window_forward(const Forward f) {
  const std::string selector = f.selector;
  return [f, selector](ak::Object& self, std::vector<std::any> args) -> std::any {
    const Source* s = source_of(self);
    const bool forward = s && s->panel && (!f.chrome || s->keep_chrome) &&
                         (!f.trusted || ak::objc::current_caller() == ak::Caller::Program);
    if (!forward) return call_inherited(self, selector, std::move(args));
    const std::shared_ptr<ak::NSWindow> panel = s->panel;
    if (selector == "setTitle:") {
      panel->send(selector, args);
      return call_inherited(self, selector, std::move(args));
    }
    return panel->send(selector, std::move(args));
  };
}

// The view's local point, y from the top, of a point in its superview's coordinates.
std::pair<float, float> local_point(const ak::NSView& view, ak::Point p) {
  const ak::Point local = view.convert_point_from_window(p);
  const ak::Rect b = view.bounds();
  const double y = view.flipped ? local.y - b.y : b.y + b.height - local.y;
  return {float(local.x - b.x), float(y)};
}

std::any hit_test(ak::Object& self, std::vector<std::any> args) {
  const auto& views = registries().views;
  const auto it = views.find(&self);
  if (it != views.end() && it->second) {
    const auto& view = static_cast<const ak::NSView&>(self);
    const ak::Point p = args.empty() ? ak::Point{} : std::any_cast<ak::Point>(args[0]);
    const auto [x, y] = local_point(view, p);
    if (!it->second->hit(x, y)) return static_cast<ak::NSView*>(nullptr);
  }
  return call_inherited(self, "hitTest:", std::move(args));
}

}  // namespace panel_bridge_impl

using namespace panel_bridge_impl;

bool patch_class(const std::shared_ptr<ak::Class>& cls, const std::shared_ptr<ak::Class>& base,
                 const MethodList& methods) {
  return patched().with([&](std::vector<Patched>& list) {
    if (!cls) return false;
    if (std::any_of(list.begin(), list.end(), [&](const Patched& p) { return p.cls == cls; }))
      return true;
    if (cls == base || !cls->superclass) return false;
    for (const auto& [selector, method] : methods) {
      if (!cls->find(selector)) return false;
      if (cls->methods.contains(selector)) return false;
    }
    list.push_back({cls, cls->superclass});
    for (const auto& [selector, method] : methods)
      if (!ak::objc::class_add_method(*cls, selector, method)) return false;
    return true;
  });
}

std::any call_inherited(ak::Object& self, const std::string& selector, std::vector<std::any> args) {
  const std::shared_ptr<ak::Class> superclass =
      patched().with([&](const std::vector<Patched>& list) -> std::shared_ptr<ak::Class> {
        for (const ak::Class* c = self.object_class().get(); c; c = c->superclass.get())
          for (const Patched& p : list)
            if (p.cls.get() == c) return p.superclass;
        return nullptr;
      });
  if (!superclass) return {};
  return self.send_super(*superclass, selector, std::move(args));
}

std::optional<Bridge> install(const std::shared_ptr<ak::NSWindow>& window,
                              const std::shared_ptr<ak::NSWindow>& panel,
                              const std::shared_ptr<ak::NSView>& view,
                              std::shared_ptr<PanelPointer> pointer, bool keep_chrome) {
  if (!window || !panel || !view) return std::nullopt;
  MethodList forwards;
  for (const Forward& f : kForwards)
    forwards.emplace_back(f.selector, window_forward(f));
  if (!patch_class(window->object_class(), ak::window_class(), forwards)) return std::nullopt;
  if (pointer && !patch_class(view->object_class(), ak::view_class(), {{"hitTest:", hit_test}}))
    return std::nullopt;
  Registries& r = registries();
  r.windows[window.get()] = Source{view, panel, keep_chrome};
  const bool registered = pointer != nullptr;
  if (registered) r.views[view.get()] = std::move(pointer);
  return Bridge(registered, view, window);
}

Bridge::~Bridge() {
  if (!window_) return;
  Registries& r = registries();
  if (const auto it = r.windows.find(window_.get()); it != r.windows.end()) {
    r.reattached.erase(it->second.panel.get());
    r.windows.erase(it);
  }
  if (registered_) r.views.erase(content_view_.get());
}

bool reattach(const ak::NSWindow& panel) {
  Registries& r = registries();
  const ak::Object* window = nullptr;
  Source source;
  for (const auto& [w, s] : r.windows)
    if (s.panel.get() == &panel) {
      window = w;
      source = s;
      break;
    }
  if (!window) return false;
  const std::shared_ptr<ak::NSView>& view = source.content_view;
  if (source.panel->content_view == view && view->window() == &panel) return false;
  auto& loop_window = static_cast<ak::NSWindow&>(const_cast<ak::Object&>(*window));
  if (std::any_cast<std::shared_ptr<ak::NSView>>(call_inherited(loop_window, "contentView")) ==
      view)
    loop_window.set_content_view(nullptr);
  view->remove_from_superview();
  if (source.panel->content_view == view) source.panel->set_content_view(nullptr);
  source.panel->set_content_view(view);
  if (source.panel->is_key) source.panel->first_responder = view;
  r.reattached.insert(&panel);
  return true;
}

bool take_reattached(const ak::NSWindow& panel) {
  return registries().reattached.erase(&panel) > 0;
}

}  // namespace quon::platform::panel_bridge
