// The platform's accessibility adapter for a window: it attaches to the window's content view,
// answers assistive clients from the last tree it applied, and calls back into two handlers:
// one when a client first needs the tree, one for each action a client asks for. On this
// machine the assistive client is the simulated desktop's (os/ax/sim.h).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "os/appkit/ns_window.h"
#include "os/ax/node.h"

namespace os::ax {

enum class ScrollUnit : uint8_t { Item, Page };

struct ScrollOffset {
  double x = 0, y = 0;
  friend bool operator==(const ScrollOffset&, const ScrollOffset&) = default;
};

// What a request may carry: a text value, a number, a scroll unit, a scroll offset or a text
// selection.
using ActionData = std::variant<std::string, double, ScrollUnit, ScrollOffset, TextSelection>;

// An assistive client's request: an action on a node, with its payload.
struct ActionRequest {
  Action action = Action::Click;
  uint64_t target = 0;
  std::optional<ActionData> data;
  friend bool operator==(const ActionRequest&, const ActionRequest&) = default;
};

// Called when an assistive client first needs the tree; a tree given back is applied at once.
class ActivationHandler {
 public:
  virtual ~ActivationHandler() = default;
  virtual std::optional<TreeUpdate> request_initial_tree() = 0;
};

// Called for each action a client asks for, on the client's thread.
class ActionHandler {
 public:
  virtual ~ActionHandler() = default;
  virtual void do_action(ActionRequest request) = 0;
};

namespace adapter_detail {
struct Attached;
}  // namespace adapter_detail

class SubclassingAdapter {
 public:
  // Attaches to the view. A view whose declared class (what it answers to `class`) is not its
  // run-time class was re-classed by an observer: refused with the run-time class's name.
  static std::expected<std::unique_ptr<SubclassingAdapter>, std::string> attach(
      const std::shared_ptr<appkit::NSView>& view, std::unique_ptr<ActivationHandler> activation,
      std::unique_ptr<ActionHandler> actions);
  ~SubclassingAdapter();
  SubclassingAdapter(const SubclassingAdapter&) = delete;
  SubclassingAdapter& operator=(const SubclassingAdapter&) = delete;

  // Applies the update while a client is active (nodes no parent lists are dropped) and queues
  // the notifications it calls for; dropped otherwise. True when applied.
  bool update_if_active(TreeUpdate update);
  // The view gained or lost the key focus.
  void update_view_focus_state(bool focused);
  // Raises the notifications queued since the last call.
  void raise_events();

 private:
  explicit SubclassingAdapter(std::shared_ptr<adapter_detail::Attached> attached)
      : attached_(std::move(attached)) {}
  std::shared_ptr<adapter_detail::Attached> attached_;
  const appkit::Object* view_ = nullptr;
};

}  // namespace os::ax
