// The runtime's accessibility record and its entries.
#include "quon/runtime/a11y/a11y.h"

#include <algorithm>
#include <cstdlib>

#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"

namespace quon::runtime::a11y {

void Record::activated(std::string_view window_key) {
  key = std::string(window_key);
  sent = false;
}

std::optional<os::ax::TreeUpdate> Record::update() {
  if (sent) return std::nullopt;
  sent = true;
  nodes = {kRootNode};
  os::ax::TreeUpdate u;
  u.nodes.push_back(os::ax::Node{kRootNode, "window", key, {}});
  u.root = kRootNode;
  u.focus = kRootNode;
  return u;
}

bool Record::apply(const os::ax::ActionRequest& request) {
  if (std::find(nodes.begin(), nodes.end(), request.target) == nodes.end()) return false;
  queued.push_back(request);
  return true;
}

bool log() {
  static const bool on = std::getenv("QUON_A11Y_LOG") != nullptr;
  return on;
}

}  // namespace quon::runtime::a11y

namespace quon::runtime {

void a11y_activated(Core& rt, std::string_view key) {
  if (!rt.a11y) rt.a11y = std::make_shared<a11y::Record>();
  rt.a11y->activated(key);
}

void a11y_forget(Core& rt) {
  rt.a11y.reset();
}

std::optional<os::ax::TreeUpdate> a11y_update(Core& rt) {
  return rt.a11y ? rt.a11y->update() : std::nullopt;
}

bool apply_a11y_action(Core& rt, const os::ax::ActionRequest& request) {
  if (!rt.a11y || !rt.a11y->apply(request)) return false;
  rt.turn_state.dirty = true;
  return true;
}

}  // namespace quon::runtime
