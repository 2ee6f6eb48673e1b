// State of the simulated menu bar.
#include "os/sim/status_bar.h"

#include <map>
#include <memory>
#include <mutex>

#include "os/dispatch/main_queue.h"
#include "os/sim/sim.h"

namespace os::sim::status_bar {
namespace {

using os::appkit::Error;
using os::appkit::MenuNode;

struct Injection {
  std::string message;
  int times = 0;
};

struct State {
  std::mutex mutex;
  std::map<Operation, Injection> failures;
  std::map<uint64_t, ShownItem> shown;
  uint64_t next_handle = 1;
  // Kept across resets: it is installed once per process.
  std::shared_ptr<os::appkit::MenuEventHandler> handler;
};

State& state() {
  static State s;
  return s;
}

const os::sim::OnReset reset_status_bar([] {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.failures.clear();
  s.shown.clear();
});

bool has_enabled_item(const std::vector<MenuNode>& nodes, std::string_view id) {
  for (const auto& node : nodes) {
    if (!node.enabled) continue;
    if (node.kind == MenuNode::Kind::Submenu) {
      if (has_enabled_item(node.children, id)) return true;
    } else if (node.kind != MenuNode::Kind::Separator && node.id == id) {
      return true;
    }
  }
  return false;
}

}  // namespace

void inject_failure(Operation op, std::string message, int times) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.failures[op] = {std::move(message), times};
}

std::vector<ShownItem> items() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<ShownItem> out;
  for (const auto& [handle, item] : s.shown)
    out.push_back(item);
  return out;
}

bool click_menu_item(std::string_view menu_id) {
  std::shared_ptr<os::appkit::MenuEventHandler> handler;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    bool found = false;
    for (const auto& [handle, item] : s.shown)
      found = found || has_enabled_item(item.menu, menu_id);
    if (!found) return false;
    handler = s.handler;
  }
  if (handler) {
    os::dispatch::async_main([handler, id = std::string(menu_id)] { (*handler)(id); });
  }
  return true;
}

std::optional<Error> take_failure(Operation op) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.failures.find(op);
  if (it == s.failures.end()) return std::nullopt;
  Error error(it->second.message);
  if (it->second.times != -1 && --it->second.times <= 0) s.failures.erase(it);
  return error;
}

uint64_t show(ShownItem item) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  uint64_t handle = s.next_handle++;
  s.shown.emplace(handle, std::move(item));
  return handle;
}

bool replace_menu(uint64_t handle, std::vector<MenuNode> menu) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.shown.find(handle);
  if (it == s.shown.end()) return false;
  it->second.menu = std::move(menu);
  return true;
}

void remove(uint64_t handle) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.shown.erase(handle);
}

void set_handler(os::appkit::MenuEventHandler handler) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.handler = std::make_shared<os::appkit::MenuEventHandler>(std::move(handler));
}

}  // namespace os::sim::status_bar
