// The reopen method on the delegate's class and the main thread's handler slot it calls.
#include "quon/platform/reopen.h"

#include <any>
#include <string>
#include <vector>

#include "base/log.h"
#include "os/appkit/application.h"
#include "os/appkit/ns_window.h"
#include "os/appkit/object_runtime.h"
#include "os/dispatch/main_queue.h"

namespace quon::platform::reopen {
namespace reopen_slot {

constexpr const char* kSelector = "applicationShouldHandleReopen:hasVisibleWindows:";

// The handler with its borrow state: borrowed while it runs, written while it is replaced.
struct Slot {
  Handler handler;
  bool running = false;
  bool writing = false;
};

Slot& slot() {
  thread_local Slot s;
  return s;
}

std::shared_ptr<os::appkit::Class>& patched() {
  static std::shared_ptr<os::appkit::Class> cls;
  return cls;
}

void fill(Handler handler) {
  Slot& s = slot();
  s.writing = true;
  s.handler = std::move(handler);
  s.writing = false;
}

}  // namespace reopen_slot

using namespace reopen_slot;

void install(Handler handler) {
  if (!os::dispatch::is_main()) return;
  auto& app = os::appkit::NSApplication::shared();
  const std::shared_ptr<os::appkit::Object> delegate = app.delegate();
  if (!delegate) return;
  const std::shared_ptr<os::appkit::Class>& cls = delegate->object_class();
  if (cls && cls == patched()) return fill(std::move(handler));
  if (delegate->responds_to(kSelector)) return;
  const bool added =
      cls && os::appkit::objc::class_add_method(
                 *cls, kSelector, [](os::appkit::Object&, std::vector<std::any> args) -> std::any {
                   // The application, then whether it has visible windows.
                   const bool* visible = args.empty() ? nullptr : std::any_cast<bool>(&args.back());
                   return should_handle(visible && *visible);
                 });
  if (!added) {
    base::log_line("quon: ", "could not add the reopen method to the app delegate");
    return;
  }
  patched() = cls;
  app.set_delegate(delegate);
  fill(std::move(handler));
}

bool should_handle(bool has_visible_windows) {
  try {
    Slot& s = slot();
    if (s.running || s.writing || !s.handler) return true;
    s.running = true;
    bool handled = false;
    try {
      handled = s.handler();
    } catch (...) {
      s.running = false;
      throw;
    }
    s.running = false;
    return has_visible_windows || !handled;
  } catch (...) {
    base::log_line("quon: ", "reopen callback panicked");
    return true;
  }
}

namespace mac {

void front(const std::shared_ptr<os::appkit::NSWindow>& window) {
  if (!os::dispatch::is_main()) return;
  os::appkit::NSApplication::shared().activate_ignoring_other_apps();
  if (window && window->content_view && window->content_view->window())
    window->make_key_and_order_front();
}

}  // namespace mac
}  // namespace quon::platform::reopen
