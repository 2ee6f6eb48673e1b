// Shared test fixtures: a private settings folder, captured log lines, a loopback server.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/file.h"
#include "base/testing/log_capture.h"
#include "base/testing/manual_clock.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "core/clock.h"
#include "os/sim/sim.h"

namespace vorlane::testing {

namespace fs = std::filesystem;

using base::testing::LogCapture;
using base::testing::ScopedEnv;

// XDG_CONFIG_HOME points at a fresh folder; the simulated desktop and clocks start clean.
class ConfigHome : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.emplace("vorlane-core-test-").path();
    env_.emplace("XDG_CONFIG_HOME", root_.string());
    os::sim::reset();
    clock::set_clock(nullptr);
  }
  void TearDown() override {
    clock::set_clock(nullptr);
    os::sim::reset();
    env_.reset();
    temp_.reset();
  }

  fs::path dir() const { return root_ / "vorlane"; }

  std::string read(const fs::path& p) const { return base::read_file(p).value_or("<missing>"); }
  void write(const fs::path& p, std::string_view text) const {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(base::write_file_atomic(p, text));
  }

  std::optional<base::testing::TempDir> temp_;
  fs::path root_;
  std::optional<ScopedEnv> env_;
  LogCapture logs_;
};

}  // namespace vorlane::testing
