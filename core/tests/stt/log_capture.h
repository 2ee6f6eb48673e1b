// Collects log lines in tests and waits for expected ones.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"

namespace vorlane::stt::testing {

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

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  size_t count(const std::string& needle) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (auto& l : lines_)
      n += l.find(needle) != std::string::npos;
    return n;
  }
  // Waits (at most 10 s, a safety net only) until `n` lines contain `needle`.
  bool wait_for(const std::string& needle, size_t n = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      size_t found = 0;
      for (auto& l : lines_)
        found += l.find(needle) != std::string::npos;
      return found >= n;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace vorlane::stt::testing
