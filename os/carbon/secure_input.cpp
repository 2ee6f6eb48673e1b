// The process's secure-event-input count on the simulated desktop.
#include "os/carbon/secure_input.h"

#include <atomic>

#include "os/sim/sim.h"

namespace os::carbon {
namespace {

std::atomic<uint32_t> g_count{0};

const os::sim::OnReset reset_secure_input([] { g_count.store(0); });

}  // namespace

void enable_secure_event_input() {
  g_count.fetch_add(1);
}

void disable_secure_event_input() {
  uint32_t n = g_count.load();
  while (n > 0 && !g_count.compare_exchange_weak(n, n - 1)) {
  }
}

bool is_secure_event_input_enabled() {
  return g_count.load() > 0;
}

namespace sim {

uint32_t secure_event_input_count() {
  return g_count.load();
}

}  // namespace sim
}  // namespace os::carbon
