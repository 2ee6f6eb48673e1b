#include "os/sim/sim.h"

#include <mutex>
#include <vector>

namespace os::sim {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::function<void()>> hooks;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

OnReset::OnReset(std::function<void()> hook) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.hooks.push_back(std::move(hook));
}

void reset() {
  std::vector<std::function<void()>> hooks;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    hooks = r.hooks;
  }
  for (auto& hook : hooks)
    hook();
}

}  // namespace os::sim
