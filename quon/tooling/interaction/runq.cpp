// The run-queue check.
#include "quon/tooling/interaction/runq.h"

#include <sched.h>
#include <stdlib.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

namespace quon::tooling::interaction::runq {

bool saturated() {
  static std::mutex mutex;
  static std::optional<std::pair<std::chrono::steady_clock::time_point, bool>> cached;
  std::lock_guard lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  if (cached && std::chrono::duration_cast<std::chrono::seconds>(now - cached->first).count() <= 4)
    return cached->second;
  double load = 0;
  const bool read = getloadavg(&load, 1) == 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  long cpus = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) cpus = CPU_COUNT(&set);
  const bool answer = read && load >= double(cpus);
  cached = {now, answer};
  return answer;
}

}  // namespace quon::tooling::interaction::runq
