// The accessibility bridge of a window: the tree a window hands to the system's assistive
// technologies, and what those ask of it in return (activation, deactivation, actions on a
// node), collected in a link that the window's host takes from once per step. On this machine
// the assistive client is the simulated desktop's (os/ax/sim.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/ax/node.h"

namespace os::ax {

// An assistive technology's request: an action ("focus", "click", ...) on a node.
struct ActionRequest {
  std::string action;
  uint64_t target = 0;
  std::optional<std::string> value;
  friend bool operator==(const ActionRequest&, const ActionRequest&) = default;
};

// What the assistive side left for the host since it last looked.
struct LinkState {
  bool activated = false;
  bool deactivated = false;
  std::vector<ActionRequest> requests;
};

// The adapter's action handler: records what arrives from any thread and calls the waker
// (outside its lock) so the host serves it on the main thread.
class AccessibilityLink {
 public:
  explicit AccessibilityLink(std::function<void()> waker) : waker_(std::move(waker)) {}

  void activate();
  void deactivate();
  void request(ActionRequest request);
  // Takes everything at once; a later arrival waits for the next take.
  LinkState take();

 private:
  void wake();
  std::mutex mutex_;
  LinkState state_;
  std::function<void()> waker_;
};

// The window's adapter: registers the window's tree with the system for as long as it lives.
class Adapter {
 public:
  Adapter(uint64_t window, std::shared_ptr<AccessibilityLink> handler);
  ~Adapter();
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  void send(TreeUpdate update);
  void focus(bool focused);
  AccessibilityLink& link() const { return *handler_; }

 private:
  uint64_t window_;
  std::shared_ptr<AccessibilityLink> handler_;
};

}  // namespace os::ax
