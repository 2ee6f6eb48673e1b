// The process-wide clock; without an override it is the system's.
#include "core/clock.h"

#include <mutex>

namespace vorlane::clock {
namespace {

struct Current {
  std::mutex mutex;
  std::shared_ptr<base::Clock> clock = base::system_clock();
};

Current& current() {
  static Current c;
  return c;
}

std::shared_ptr<base::Clock> get() {
  auto& c = current();
  std::lock_guard lock(c.mutex);
  return c.clock;
}

}  // namespace

WallTime wall_now() {
  return get()->wall_now();
}

Instant monotonic_now() {
  return get()->now();
}

uint64_t unix_seconds(WallTime t) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<uint64_t>(s);
}

uint64_t unix_millis(WallTime t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

void set_clock(std::shared_ptr<base::Clock> clock) {
  auto& c = current();
  std::lock_guard lock(c.mutex);
  c.clock = clock ? std::move(clock) : base::system_clock();
}

}  // namespace vorlane::clock
