// The default notification centre: a list of observers under one mutex.
#include "os/appkit/notification_center.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "os/sim/sim.h"

namespace os::appkit::notification_center {
namespace {

struct Observer {
  uint64_t token = 0;
  std::string name;
  const void* object = nullptr;
  std::function<void()> block;
};

struct Centre {
  std::mutex mutex;
  std::vector<Observer> observers;
  uint64_t next = 1;
};

Centre& centre() {
  static Centre c;
  return c;
}

const os::sim::OnReset reset_notification_center([] {
  std::lock_guard lock(centre().mutex);
  centre().observers.clear();
});

}  // namespace

uint64_t add_observer(std::string name, const void* object, std::function<void()> block) {
  std::lock_guard lock(centre().mutex);
  const uint64_t token = centre().next++;
  centre().observers.push_back({token, std::move(name), object, std::move(block)});
  return token;
}

void remove_observer(uint64_t token) {
  std::lock_guard lock(centre().mutex);
  std::erase_if(centre().observers, [&](const Observer& o) { return o.token == token; });
}

void post(const std::string& name, const void* object) {
  // Blocks run outside the lock, each looked up again so that one removed meanwhile is not run.
  std::vector<uint64_t> tokens;
  {
    std::lock_guard lock(centre().mutex);
    for (const Observer& o : centre().observers)
      if (o.name == name && (!o.object || o.object == object)) tokens.push_back(o.token);
  }
  for (uint64_t token : tokens) {
    std::function<void()> block;
    {
      std::lock_guard lock(centre().mutex);
      auto it = std::ranges::find(centre().observers, token, &Observer::token);
      if (it == centre().observers.end()) continue;
      block = it->block;
    }
    block();
  }
}

size_t observer_count() {
  std::lock_guard lock(centre().mutex);
  return centre().observers.size();
}

}  // namespace os::appkit::notification_center
