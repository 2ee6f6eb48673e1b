// The accessibility bridge of a window: the platform adapter on the window's content view, the
// two handlers it calls (a client needs the tree; a client asks for an action), the record they
// share with the window's host, and the host's two steps: take what the assistive side left and
// apply it to the runtime, and send the runtime's tree update after a drawn frame.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/ax/adapter.h"
#include "os/window/window.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::window::a11y {

// Shared by the handlers and the host, from any thread: one mutex over the pending requests
// and the two flags, held only to push, set or swap; the wake is called after it is released.
struct Shared {
  explicit Shared(std::function<void()> wake) : wake(std::move(wake)) {}
  // Posts the wake event that brings the host's accessibility step.
  const std::function<void()> wake;

  // For adapters that report that the assistive side stopped using the tree.
  void deactivate();

  std::mutex mutex;
  std::vector<os::ax::ActionRequest> pending;
  bool activated = false;
  bool deactivated = false;
};

class Activation final : public os::ax::ActivationHandler {
 public:
  explicit Activation(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  // Records the activation and wakes the host; the tree comes with the host's next send.
  std::optional<os::ax::TreeUpdate> request_initial_tree() override;

 private:
  std::shared_ptr<Shared> shared_;
};

class Actions final : public os::ax::ActionHandler {
 public:
  explicit Actions(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void do_action(os::ax::ActionRequest request) override;

 private:
  std::shared_ptr<Shared> shared_;
};

struct Taken {
  std::vector<os::ax::ActionRequest> requests;
  bool activated = false;
  bool deactivated = false;
};

struct AccessibilityLink {
  std::shared_ptr<Shared> shared;
  // Set by the host's first step with this link.
  bool seen = false;

  // Everything at once, leaving an empty list and two clear flags.
  Taken take();
};

class Adapter {
 public:
  // None when the window has no AppKit view, or (after its message) when the view was
  // re-classed by an observer.
  static std::unique_ptr<Adapter> create(const os::window::Window& window,
                                         std::function<void()> wake);
  static std::unique_ptr<Adapter> create(const std::shared_ptr<os::appkit::NSWindow>& window,
                                         std::function<void()> wake);

  // Hands the update to the platform adapter (dropped while no client is active), then raises
  // the notifications it queued.
  void send(os::ax::TreeUpdate update);
  // The window's view gained or lost the key focus.
  void focus(bool focused);
  AccessibilityLink& link() { return link_; }

 private:
  Adapter(std::unique_ptr<os::ax::SubclassingAdapter> platform, AccessibilityLink link)
      : platform_(std::move(platform)), link_(std::move(link)) {}
  std::unique_ptr<os::ax::SubclassingAdapter> platform_;
  AccessibilityLink link_;
};

// QUON_A11Y_LOG is set and not exactly "0"; read once.
bool log();
// The rule on one value of the variable (null: unset).
bool log_enabled(const char* value);

// The host's accessibility step on its runtime, logging under `label`: the seen flag, the
// take, deactivation and activation, each request applied in order. True when any request was
// queued (the host then asks for another frame).
bool accessibility_step(AccessibilityLink& link, runtime::Core& rt, std::string_view label);
// The send step after a drawn frame: the runtime's update, when it has one, to the adapter.
void send_step(Adapter& adapter, runtime::Core& rt);

}  // namespace quon::window::a11y
