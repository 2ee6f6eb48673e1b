// Reopening: the method the application delegate answers when the user clicks the Dock icon or
// launches the application again while it runs, the main thread's handler it asks, and bringing
// a window forward for it.
#pragma once

#include <functional>
#include <memory>

namespace os::appkit {
class NSWindow;
}

namespace quon::platform::reopen {

// Answers whether the framework handled the reopen itself.
using Handler = std::function<bool()>;

// Main thread: adds the reopen method to the application delegate's class (once per class;
// nothing when the delegate answers the selector itself) and fills the handler slot with
// `handler`. Prints "quon: could not add the reopen method to the app delegate" when adding
// fails.
void install(Handler handler);

// The reopen method's answer: true (AppKit reopens as usual) when windows are visible, the
// slot is empty or in use, or the handler did not handle it.
bool should_handle(bool has_visible_windows);

namespace mac {
// Main thread: activates the application and makes the window key and front.
void front(const std::shared_ptr<os::appkit::NSWindow>& window);
}  // namespace mac

}  // namespace quon::platform::reopen
