// Native pop-up menus: the session a shown menu answers into, a window host's presenter of the
// menu on screen, the system menu built from a presentation and opened from the main run loop,
// the delivery of its answer to the runtime, and the host step that presents the runtime's
// queued requests one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "quon/element/rc.h"
#include "quon/runtime/menus/popup_menu.h"

namespace os::appkit {
class NSMenu;
class NSView;
}  // namespace os::appkit

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::platform::popup_menu {

// Wakes the host's event loop; the one piece callable from any thread. Empty: none.
using Waker = std::function<void()>;

struct Answer {
  enum class Kind : uint8_t { Pending, Dismissed, Picked };
  Kind kind = Kind::Pending;
  std::string id;  // Picked only
};

// Shared by the presenter and the block that tracks the menu; main thread only. The block
// writes the answer once, unless `cancelled` was set first; `menu` is the menu while it tracks.
struct Session {
  Answer answer;
  std::shared_ptr<os::appkit::NSMenu> menu;
  bool cancelled = false;
};

// One per window host: the waker a shown menu calls when it has its answer, and the session
// of the menu on screen from its show until the answer is delivered or the menu is stopped.
class Presenter {
 public:
  Presenter() = default;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;
  ~Presenter() { stop(); }

  void connect(Waker waker) { waker_ = std::move(waker); }
  // Cancels the menu on screen: one being tracked closes without animation, and its session
  // is never answered.
  void stop();

  const Waker& waker() const { return waker_; }
  const element::Rc<Session>& session() const { return session_; }
  void hold(element::Rc<Session> session) { session_ = std::move(session); }
  element::Rc<Session> release() { return std::exchange(session_, {}); }

 private:
  Waker waker_;
  element::Rc<Session> session_;
};

namespace macos {

// Builds the system menu (items tagged depth first through the submenus, as their ids are
// listed) and schedules it on the main run loop, where it opens over the view at the show's
// location a moment later, never inside this call. False, with nothing scheduled, off the main
// thread or without a view.
bool show(const std::shared_ptr<os::appkit::NSView>& view, const runtime::menus::Show& show,
          element::Rc<Session> session, Waker waker);

}  // namespace macos

// Hands the shown menu's answer to the runtime's pick (a refused pick is printed and answered
// as a dismissal); false when no answer waits.
bool deliver_pick(Presenter& presenter, runtime::Core& rt);

// The host's pop-up step between frames: shows the first queued request natively over the
// view, answering as cancelled each that cannot be shown (no view, an invalid request or
// anchor, a failed show). With `defer`, a request anchored to an element waits while a
// rebuild or relayout is pending. True when a request was shown, answered or waits.
bool popup_menu_host(Presenter& presenter, runtime::Core& rt,
                     const std::shared_ptr<os::appkit::NSView>& view, bool defer);

}  // namespace quon::platform::popup_menu
