// What an attached adapter holds, shared between the adapter and the simulated assistive client
// that talks to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/ax/adapter.h"

namespace os::ax::adapter_detail {

inline constexpr const char* kFocusChanged = "AXFocusedUIElementChanged";
inline constexpr const char* kValueChanged = "AXValueChanged";

struct Attached {
  std::mutex mutex;
  // Called outside the mutex, with a reference taken under it; released when the adapter goes,
  // so that nothing they hold outlives it.
  std::shared_ptr<ActivationHandler> activation;
  std::shared_ptr<ActionHandler> actions;
  bool attached = true;
  bool active = false;  // a client is connected
  std::map<uint64_t, Node> nodes;
  uint64_t root = 0;
  uint64_t focus = 0;
  std::optional<bool> view_focused;
  std::vector<std::string> queued, raised;
  size_t applied = 0;
  std::optional<TreeUpdate> last;

  // With the mutex held: merges the update, drops the nodes no parent lists, queues what
  // changed.
  void apply(TreeUpdate update);
};

}  // namespace os::ax::adapter_detail

namespace os::ax::sim {

// The adapter of a view comes and goes.
void attach(const appkit::Object* view, std::shared_ptr<adapter_detail::Attached> attached);
void detach(const appkit::Object* view);

}  // namespace os::ax::sim
