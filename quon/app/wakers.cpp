// Window wakers: the host wake, the request wake and the live wake of the window layer.
#include "quon/app/wakers.h"

#include <memory>

#include "quon/window/wake_event.h"

namespace quon::app {

Waker make_waker(WakeKind kind, os::window::Proxy proxy, uint64_t index) {
  auto shared = std::make_shared<const os::window::Proxy>(std::move(proxy));
  const size_t slot = size_t(index);
  return [shared, kind, slot] {
    window::WakeEvent event;
    switch (kind) {
      case WakeKind::Host:
        event = window::wake::DisplayTick{slot};
        break;
      case WakeKind::Request:
        event = window::wake::RequestWake{slot};
        break;
      case WakeKind::Live:
        event = window::wake::LiveChange{slot};
        break;
    }
    (void)shared->send(std::any(event));
  };
}

}  // namespace quon::app
