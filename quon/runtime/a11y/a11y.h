// The runtime's accessibility entries as the window hosts call them: an assistive technology
// connected to the window, the tree update to send it, and the actions it asks for. The
// record behind them keeps the least the hosts rely on: whether a client is connected, whether
// it has the full tree, and the actions queued for the runtime; the tree holds the window's
// root node until the accessibility stage builds the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/ax/adapter.h"

namespace quon::runtime::a11y {

// The root node's identifier in every tree a runtime sends.
inline constexpr uint64_t kRootNode = 1;

struct Record {
  std::string key;
  bool sent = false;  // the client has the full tree
  std::vector<uint64_t> nodes;
  std::vector<os::ax::ActionRequest> queued;

  // A client connected: it starts from a full tree.
  void activated(std::string_view window_key);
  // The tree update when the client lacks something; the node count is the update's size.
  std::optional<os::ax::TreeUpdate> update();
  // Queues a request on a node the client was sent; true when queued, false when refused.
  bool apply(const os::ax::ActionRequest& request);
};

// QUON_A11Y_LOG is set (read once).
bool log();

}  // namespace quon::runtime::a11y

namespace quon::runtime {

class Core;

void a11y_activated(Core& rt, std::string_view key);
// Forgets the record: the next client starts from a full tree.
void a11y_forget(Core& rt);
std::optional<os::ax::TreeUpdate> a11y_update(Core& rt);
// True when the request was queued (the runtime needs another pass), false when refused.
bool apply_a11y_action(Core& rt, const os::ax::ActionRequest& request);

}  // namespace quon::runtime
