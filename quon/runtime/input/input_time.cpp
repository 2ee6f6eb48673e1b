// The thread-local input time.
#include "quon/runtime/input/input_time.h"

#include <cmath>

namespace quon::runtime::input::time {

std::optional<Instant>& current_slot() {
  thread_local std::optional<Instant> slot;
  return slot;
}

Instant Instant::from(std::chrono::steady_clock::time_point t) {
  const int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns / 1'000'000'000;
  int64_t rest = ns % 1'000'000'000;
  if (rest < 0) {
    rest += 1'000'000'000;
    --secs;
  }
  return {secs, uint32_t(rest)};
}

Instant Instant::from_seconds(double seconds) {
  const double whole = std::floor(seconds);
  int64_t secs = int64_t(whole);
  auto nanos = int64_t(std::llround((seconds - whole) * 1e9));
  if (nanos >= 1'000'000'000) {
    nanos -= 1'000'000'000;
    ++secs;
  }
  return {secs, uint32_t(nanos)};
}

}  // namespace quon::runtime::input::time
