// The motion-gate tests' runs of the sample as a process: each a headless run under
// QUON_MOTION_GATE that writes its report into a private folder, and the reports of a test's
// cases against a committed golden (VORLANE_UPDATE_GOLDENS=1 rewrites it).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/program_run.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"

namespace quon::tooling::sample::gate_run {

class GateRuns {
 public:
  // The report of the sample run with `args`, written as `name`.txt; none, with the failure
  // recorded, when the run fails or writes no report.
  std::optional<std::string> report(const std::string& name, const std::vector<std::string>& args) {
    const std::filesystem::path path = dir_ / (name + ".txt");
    base::testing::Ran ran;
    {
      const base::testing::ScopedEnv gate("QUON_MOTION_GATE", path.string());
      ran = base::testing::run_program(QUON_SAMPLE, args, dir_.path());
    }
    if (ran.status != 0) {
      ADD_FAILURE() << name << " exited with " << ran.status << ": " << ran.err;
      return std::nullopt;
    }
    if (!std::filesystem::exists(path)) {
      ADD_FAILURE() << name << " wrote no report";
      return std::nullopt;
    }
    return base::testing::read_whole_file(path);
  }

  // A file in the runs' folder holding `text`.
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }

 private:
  base::testing::TempDir dir_{"quon-gate-"};
};

// The reports against quon/tooling/tests/goldens/`file`.
inline void expect_golden(const std::string& reports, const std::string& file) {
  const std::string golden = std::string(VORLANE_SOURCE_DIR) + "/quon/tooling/tests/goldens/" + file;
  if (const char* u = std::getenv("VORLANE_UPDATE_GOLDENS"); u && std::string(u) == "1")
    std::ofstream(golden) << reports;
  EXPECT_EQ(reports, base::testing::read_whole_file(golden));
}

}  // namespace quon::tooling::sample::gate_run
