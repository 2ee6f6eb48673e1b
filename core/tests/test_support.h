// Shared test fixtures: a private settings folder, captured log lines, a loopback server.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/log.h"
#include "core/clock.h"
#include "os/sim/sim.h"

namespace vorlane::testing {

namespace fs = std::filesystem;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Log lines written while the object lives.
class LogCapture {
 public:
  LogCapture() {
    base::set_log_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { base::set_log_sink({}); }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool contains(std::string_view part) const {
    for (const auto& l : lines()) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// XDG_CONFIG_HOME points at a fresh folder; the simulated desktop and clocks start clean.
class ConfigHome : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = *base::make_unique_dir(fs::temp_directory_path(), "vorlane-core-test-");
    env_.emplace("XDG_CONFIG_HOME", root_.string());
    os::sim::reset();
    clock::set_wall_clock({});
    clock::set_monotonic_clock({});
  }
  void TearDown() override {
    clock::set_wall_clock({});
    clock::set_monotonic_clock({});
    os::sim::reset();
    env_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path dir() const { return root_ / "vorlane"; }

  std::string read(const fs::path& p) const { return base::read_file(p).value_or("<missing>"); }
  void write(const fs::path& p, std::string_view text) const {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(base::write_file_atomic(p, text));
  }

  fs::path root_;
  std::optional<ScopedEnv> env_;
  LogCapture logs_;
};

}  // namespace vorlane::testing
