// The published run record: set once, then only read.
#include "quon/tooling/headless_run.h"

#include <atomic>

namespace quon::tooling::headless_run {

namespace {
// Never freed: readers on any thread may hold the pointer until the process ends.
std::atomic<const HeadlessRun*> g_published{nullptr};
}  // namespace

bool publish(HeadlessRun run) {
  auto* record = new HeadlessRun(std::move(run));
  const HeadlessRun* expected = nullptr;
  if (g_published.compare_exchange_strong(expected, record, std::memory_order_acq_rel)) return true;
  delete record;
  return false;
}

const HeadlessRun* headless_run() {
  return g_published.load(std::memory_order_acquire);
}

}  // namespace quon::tooling::headless_run
