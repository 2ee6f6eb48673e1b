// Between the event-loop window and the panel its content view moved into: the window's class is
// patched so that the window calls the program makes (its content view, visibility, occlusion,
// scale, screen and, for a panel with chrome, its frame, key state and setters) reach the panel,
// while the system's own calls keep the window's empty content view; the view's class gets the
// click-through hit test over its panel's pointer state; a view that left its panel is put back.
// Main thread only: the registries are per thread, the list of patched classes is process-wide.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "os/appkit/ns_window.h"
#include "os/appkit/object_runtime.h"
#include "quon/platform/panel_pointer.h"

namespace quon::platform::panel_bridge {

// The forwarded window messages, in the order they are added.
struct Forward {
  const char* selector;
  // Forwarded only for a panel that keeps the window's chrome.
  bool chrome;
  // Forwarded only for the program's own calls.
  bool trusted;
};
extern const Forward kForwards[15];

// One event-loop window's panel.
struct Source {
  std::shared_ptr<os::appkit::NSView> content_view;
  std::shared_ptr<os::appkit::NSWindow> panel;
  bool keep_chrome = false;
};

// Held by the panel; dropping it takes the window and the view out of the registries. The
// patched classes stay patched.
class Bridge {
 public:
  Bridge(bool registered, std::shared_ptr<os::appkit::NSView> view,
         std::shared_ptr<os::appkit::NSWindow> window)
      : registered_(registered), content_view_(std::move(view)), window_(std::move(window)) {}
  Bridge(Bridge&& other) noexcept
      : registered_(other.registered_),
        content_view_(std::move(other.content_view_)),
        window_(std::move(other.window_)) {}
  Bridge& operator=(Bridge&&) = delete;
  Bridge(const Bridge&) = delete;
  ~Bridge();

 private:
  bool registered_ = false;
  std::shared_ptr<os::appkit::NSView> content_view_;
  std::shared_ptr<os::appkit::NSWindow> window_;
};

using MethodList = std::vector<std::pair<std::string, os::appkit::Method>>;
// Adds the methods to the class, relative to `base`: a class patched before counts as patched;
// refused for the base class itself, a class without a superclass, a class that lacks one of the
// selectors or implements one itself, and when an addition fails.
bool patch_class(const std::shared_ptr<os::appkit::Class>& cls,
                 const std::shared_ptr<os::appkit::Class>& base, const MethodList& methods);
// The implementation a patched method overrides, run on the receiver: the superclass recorded
// for the first patched class above the receiver's.
std::any call_inherited(os::appkit::Object& self, const std::string& selector,
                        std::vector<std::any> args = {});

// None when a class cannot be patched.
std::optional<Bridge> install(const std::shared_ptr<os::appkit::NSWindow>& window,
                              const std::shared_ptr<os::appkit::NSWindow>& panel,
                              const std::shared_ptr<os::appkit::NSView>& view,
                              std::shared_ptr<PanelPointer> pointer, bool keep_chrome);
// Puts the view back into the panel it left; true when it had to.
bool reattach(const os::appkit::NSWindow& panel);
// Whether the panel's view was put back since the last ask; the ask forgets it.
bool take_reattached(const os::appkit::NSWindow& panel);

}  // namespace quon::platform::panel_bridge
