// Process-wide clock hooks; without an override they read the system clocks.
#include "core/clock.h"

#include <mutex>

namespace vorlane::clock {
namespace {

struct Overrides {
  std::mutex mutex;
  std::function<WallTime()> wall;
  std::function<Instant()> monotonic;
};

Overrides& overrides() {
  static Overrides o;
  return o;
}

}  // namespace

WallTime wall_now() {
  auto& o = overrides();
  std::lock_guard lock(o.mutex);
  return o.wall ? o.wall() : std::chrono::system_clock::now();
}

Instant monotonic_now() {
  auto& o = overrides();
  std::lock_guard lock(o.mutex);
  return o.monotonic ? o.monotonic() : std::chrono::steady_clock::now();
}

uint64_t unix_seconds(WallTime t) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<uint64_t>(s);
}

uint64_t unix_millis(WallTime t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

void set_wall_clock(std::function<WallTime()> clock) {
  auto& o = overrides();
  std::lock_guard lock(o.mutex);
  o.wall = std::move(clock);
}

void set_monotonic_clock(std::function<Instant()> clock) {
  auto& o = overrides();
  std::lock_guard lock(o.mutex);
  o.monotonic = std::move(clock);
}

}  // namespace vorlane::clock
