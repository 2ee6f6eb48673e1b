// Tests: a clock that moves only when the test says so. Sleepers wake when the clock has been
// advanced past their time, or one at a time when the test steps them; threads are real but
// their start can be made to fail.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"

namespace base::testing {

class ManualClock final : public Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  static constexpr std::chrono::seconds kLimit{10};  // safety net of every wait below

  Instant now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  WallTime wall_now() override {
    std::lock_guard lock(mutex_);
    return wall_;
  }

  void sleep_for(Duration period) override {
    std::unique_lock lock(mutex_);
    periods_.push_back(period);
    if (sleeps_advance_) {
      advance_locked(period);
      return;
    }
    const Instant until = now_ + period;
    ++sleeping_;
    ++entries_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return free_ || released_ > 0 || now_ >= until; });
    if (!free_ && now_ < until) --released_;
    --sleeping_;
    changed_.notify_all();
  }

  bool wait_for_stop(Receiver<StopSignal>& stop, Duration period) override {
    if (stop.try_recv().status != RecvStatus::Timeout) return true;
    sleep_for(period);
    return stop.try_recv().status != RecvStatus::Timeout;
  }

  std::expected<void, std::string> spawn(std::string name, std::function<void()> body) override {
    {
      std::lock_guard lock(mutex_);
      ++spawns_;
      if (spawn_failure_) return std::unexpected(*spawn_failure_);
    }
    return system_clock()->spawn(std::move(name), std::move(body));
  }

  // Moves both clocks forward; sleepers whose time has come wake.
  void advance(Duration d) {
    std::lock_guard lock(mutex_);
    advance_locked(d);
  }
  void set_wall(WallTime t) {
    std::lock_guard lock(mutex_);
    wall_ = t;
  }

  // Waits until `n` threads sleep on this clock.
  bool wait_for_sleepers(int n = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kLimit, [&] { return sleeping_ >= n; });
  }

  // Lets one sleeping thread go without moving the clock, then waits until a thread sleeps
  // again: one period of a loop. False when nobody slept or came back.
  bool step(int times = 1) {
    for (int i = 0; i < times; ++i) {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_for(lock, kLimit, [&] { return sleeping_ > 0 || free_; })) return false;
      const uint64_t seen = entries_;
      ++released_;
      changed_.notify_all();
      if (!changed_.wait_for(lock, kLimit, [&] { return entries_ > seen || free_; })) return false;
    }
    return true;
  }

  // Every sleep moves the clock by its period and returns: for tests that wait through
  // delays they do not look at.
  void advance_on_sleep() {
    std::lock_guard lock(mutex_);
    sleeps_advance_ = true;
    changed_.notify_all();
  }

  // Every sleep returns at once from now on: for the end of a test.
  void run_free() {
    std::lock_guard lock(mutex_);
    free_ = true;
    changed_.notify_all();
  }

  // The periods slept for so far, in order.
  std::vector<Duration> periods() {
    std::lock_guard lock(mutex_);
    return periods_;
  }
  // The next period asked for that this call has not returned yet, waiting for it.
  std::optional<Duration> next_sleep() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kLimit, [&] { return periods_.size() > taken_; })) {
      return std::nullopt;
    }
    return periods_[taken_++];
  }

  // While set, spawn() fails with this reason.
  void fail_spawns(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    spawn_failure_ = std::move(reason);
  }
  int spawns() {
    std::lock_guard lock(mutex_);
    return spawns_;
  }

 private:
  void advance_locked(Duration d) {
    now_ += d;
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Instant now_ = Instant() + std::chrono::hours(1000);
  WallTime wall_ = WallTime() + std::chrono::seconds(1'700'000'000);
  std::vector<Duration> periods_;
  size_t taken_ = 0;
  uint64_t entries_ = 0;  // sleeps begun
  int sleeping_ = 0;
  int released_ = 0;  // steps not yet taken by a sleeper
  bool free_ = false;
  bool sleeps_advance_ = false;
  int spawns_ = 0;
  std::optional<std::string> spawn_failure_;
};

}  // namespace base::testing
