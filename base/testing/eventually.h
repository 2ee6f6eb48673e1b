// Tests: waits for a condition that another thread makes true, polling with short pauses.
// The limit is a safety net; a test never relies on it passing.
#pragma once

#include <chrono>
#include <thread>

namespace base::testing {

template <typename Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace base::testing
