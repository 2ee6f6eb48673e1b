// Window adapters registered with the simulated desktop's assistive client, and the link
// their action handler fills. Reset by os::sim::reset().
#include "os/ax/adapter.h"

#include <map>
#include <utility>

#include "os/sim/assistive.h"
#include "os/sim/sim.h"

namespace os::ax {
namespace {

struct Seen {
  std::weak_ptr<AccessibilityLink> link;
  bool attached = false;
  size_t updates = 0;
  std::optional<TreeUpdate> last;
  std::optional<bool> focused;
};

struct Registry {
  std::mutex mutex;
  std::map<uint64_t, Seen> windows;
};

Registry& registry() {
  static Registry r;
  return r;
}

const os::sim::OnReset reset_adapters([] {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.windows.clear();
});

// The live link of a window, taken out of the lock so its waker runs outside it.
std::shared_ptr<AccessibilityLink> live_link(uint64_t window) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.windows.find(window);
  if (it == r.windows.end() || !it->second.attached) return nullptr;
  return it->second.link.lock();
}

}  // namespace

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
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  Seen& s = r.windows[window_];
  s.link = handler_;
  s.attached = true;
}

Adapter::~Adapter() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.windows[window_].attached = false;
}

void Adapter::send(TreeUpdate update) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  Seen& s = r.windows[window_];
  ++s.updates;
  s.last = std::move(update);
}

void Adapter::focus(bool focused) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.windows[window_].focused = focused;
}

}  // namespace os::ax

namespace os::sim::assistive {

bool activate(uint64_t window) {
  auto link = ax::live_link(window);
  if (link) link->activate();
  return link != nullptr;
}

bool deactivate(uint64_t window) {
  auto link = ax::live_link(window);
  if (link) link->deactivate();
  return link != nullptr;
}

bool request(uint64_t window, ax::ActionRequest request) {
  auto link = ax::live_link(window);
  if (link) link->request(std::move(request));
  return link != nullptr;
}

bool attached(uint64_t window) {
  return ax::live_link(window) != nullptr;
}

size_t updates(uint64_t window) {
  auto& r = ax::registry();
  std::lock_guard lock(r.mutex);
  auto it = r.windows.find(window);
  return it == r.windows.end() ? 0 : it->second.updates;
}

std::optional<ax::TreeUpdate> last_update(uint64_t window) {
  auto& r = ax::registry();
  std::lock_guard lock(r.mutex);
  auto it = r.windows.find(window);
  return it == r.windows.end() ? std::nullopt : it->second.last;
}

std::optional<bool> focused(uint64_t window) {
  auto& r = ax::registry();
  std::lock_guard lock(r.mutex);
  auto it = r.windows.find(window);
  return it == r.windows.end() ? std::nullopt : it->second.focused;
}

}  // namespace os::sim::assistive
