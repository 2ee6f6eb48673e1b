// The run-queue check.
#include "quon/instrument/runq.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include "base/thread.h"

namespace quon::instrument::runq {

bool saturated() {
  static std::mutex mutex;
  static std::optional<std::pair<std::chrono::steady_clock::time_point, bool>> cached;
  std::lock_guard lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  if (cached && std::chrono::duration_cast<std::chrono::seconds>(now - cached->first).count() <= 4)
    return cached->second;
  double load = 0;
  const bool read = getloadavg(&load, 1) == 1;
  const long cpus = std::max(1u, base::usable_cores());
  const bool answer = read && load >= double(cpus);
  cached = {now, answer};
  return answer;
}

}  // namespace quon::instrument::runq
