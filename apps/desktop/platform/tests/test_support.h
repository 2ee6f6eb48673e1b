// Shared pieces of the platform tests: a poller clock the test steps by hand, and a log sink.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apps/desktop/platform/hotkeys.h"
#include "base/testing/log_capture.h"

namespace platform_test {

// The poller's sleep blocks until the test steps it; step() returns once the tick that
// followed has finished (the poller is back in its sleep).
class ManualTicker {
 public:
  void sleep() {
    std::unique_lock lock(mutex_);
    ++entries_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ > 0 || closed_; });
    if (released_ > 0) --released_;
  }

  // Lets the poller run `ticks` ticks, one at a time, each finished before the next.
  void step(int ticks = 1) {
    for (int i = 0; i < ticks; ++i) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return entries_ > 0 || closed_; });
      uint64_t seen = entries_;
      ++released_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return entries_ > seen || closed_; });
    }
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t entries_ = 0;  // times the poller entered sleep()
  int released_ = 0;
  bool closed_ = false;
};

struct FakeClock {
  std::mutex mutex;
  std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
  void advance(std::chrono::milliseconds d) {
    std::lock_guard lock(mutex);
    now += d;
  }
  std::chrono::steady_clock::time_point read() {
    std::lock_guard lock(mutex);
    return now;
  }
};

using base::testing::LogCapture;

}  // namespace platform_test
