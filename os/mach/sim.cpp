// Injected failures of the thread interface.
#include "os/mach/sim.h"

#include <array>
#include <atomic>

namespace os::mach::sim {

namespace {
std::array<std::atomic<bool>, 4> failures{};
}  // namespace

void fail(Call call, bool on) {
  failures[static_cast<size_t>(call)].store(on, std::memory_order_relaxed);
}

void reset() {
  for (auto& f : failures)
    f.store(false, std::memory_order_relaxed);
}

bool failing(Call call) {
  return failures[static_cast<size_t>(call)].load(std::memory_order_relaxed);
}

}  // namespace os::mach::sim
