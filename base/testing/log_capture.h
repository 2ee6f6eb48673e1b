// Tests: collects the log lines written while it lives, and waits for expected ones.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace base::testing {

class LogCapture {
 public:
  LogCapture() {
    base::set_log_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
      changed_.notify_all();
    });
  }
  ~LogCapture() { base::set_log_sink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // How many lines contain `part`.
  size_t count(std::string_view part) const {
    std::lock_guard lock(mutex_);
    return count_locked(part);
  }
  bool contains(std::string_view part) const { return count(part) > 0; }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  // Waits (at most 10 s, a safety net only) until `n` lines contain `part`.
  bool wait_for(std::string_view part, size_t n = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return count_locked(part) >= n; });
  }

 private:
  size_t count_locked(std::string_view part) const {
    size_t n = 0;
    for (const auto& l : lines_)
      n += l.find(part) != std::string::npos;
    return n;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace base::testing
