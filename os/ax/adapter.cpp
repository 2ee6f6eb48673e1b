// The link a window adapter's action handler fills, and the adapters' registration with the
// simulated desktop's assistive client.
#include "os/ax/adapter.h"

#include <iterator>
#include <utility>

#include "os/ax/sim.h"

namespace os::ax {

void AccessibilityLink::activate() {
  {
    std::lock_guard lock(mutex_);
    state_.activated = true;
    state_.deactivated = false;
  }
  wake();
}

void AccessibilityLink::deactivate() {
  {
    std::lock_guard lock(mutex_);
    state_.deactivated = true;
    state_.activated = false;
  }
  wake();
}

void AccessibilityLink::request(ActionRequest request) {
  {
    std::lock_guard lock(mutex_);
    state_.requests.push_back(std::move(request));
  }
  wake();
}

LinkState AccessibilityLink::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(state_, {});
}

void AccessibilityLink::wake() {
  if (waker_) waker_();
}

Adapter::Adapter(uint64_t window, std::shared_ptr<AccessibilityLink> handler)
    : window_(window), handler_(std::move(handler)) {
  sim::attach(window_, handler_);
}

Adapter::~Adapter() {
  sim::detach(window_);
}

void Adapter::send(TreeUpdate update) {
  sim::record_update(window_, std::move(update));
}

void Adapter::focus(bool focused) {
  sim::record_focus(window_, focused);
}

}  // namespace os::ax

namespace os::ax {

std::string_view role_spelling(Role role) {
  static constexpr std::string_view kNames[] = {
#define OS_AX_ROLE_NAME(name) #name,
      OS_AX_ROLES(OS_AX_ROLE_NAME)
#undef OS_AX_ROLE_NAME
  };
  const auto i = size_t(role);
  return i < std::size(kNames) ? kNames[i] : kNames[0];
}

}  // namespace os::ax
