// Tests over the simulated audio host: a clean simulation per test and the log lines it wrote.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "os/coreaudio/host.h"
#include "os/sim/sim.h"

namespace vorlane::audio_test {

class SimAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    os::coreaudio::select_host(os::coreaudio::HostKind::Simulated);
    base::set_log_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line.substr(0, line.size() - 1));
    });
  }
  void TearDown() override {
    base::set_log_sink({});
    os::sim::reset();
  }

  // The lines logged so far, without their line feed.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool logged(const std::string& line) {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vorlane::audio_test
