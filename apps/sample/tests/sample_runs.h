// The sample tests' runs of the sample as a process, each test in a private folder of its own: a
// run's exit status and output, the files it is given and those it writes there, and the motion
// gate's report of a run against a committed golden (VORLANE_UPDATE_GOLDENS=1 rewrites it).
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

namespace quon::tooling::sample::sample_runs {

class SampleRun : public ::testing::Test {
 protected:
  base::testing::Ran run(const std::vector<std::string>& args) const {
    return base::testing::run_program(QUON_SAMPLE, args, dir_);
  }
  // A file of the folder holding `text`; its path.
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name) << text;
    return path(name);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // The run with `args` under the motion gate, which writes its report to `report`.
  base::testing::Ran run_gated(const std::string& report,
                               const std::vector<std::string>& args) const {
    const base::testing::ScopedEnv gate("QUON_MOTION_GATE", report);
    return run(args);
  }
  // The motion gate's report of the run with `args`, written as `name`.txt; none, with the
  // failure recorded, when the run fails or writes no report.
  std::optional<std::string> gate_report(const std::string& name,
                                         const std::vector<std::string>& args) const {
    const std::string report = path(name + ".txt");
    const base::testing::Ran ran = run_gated(report, args);
    if (ran.status != 0) {
      ADD_FAILURE() << name << " exited with " << ran.status << ": " << ran.err;
      return std::nullopt;
    }
    if (!std::filesystem::exists(report)) {
      ADD_FAILURE() << name << " wrote no report";
      return std::nullopt;
    }
    return base::testing::read_whole_file(report);
  }

 private:
  base::testing::TempDir temp_{"quon-sample-"};

 protected:
  const std::filesystem::path dir_ = temp_.path();
};

// The reports against apps/sample/tests/goldens/`file`.
inline void expect_gate_golden(const std::string& reports, const std::string& file) {
  const std::string golden = std::string(VORLANE_SOURCE_DIR) + "/apps/sample/tests/goldens/" + file;
  if (const char* u = std::getenv("VORLANE_UPDATE_GOLDENS"); u && std::string(u) == "1")
    std::ofstream(golden) << reports;
  EXPECT_EQ(reports, base::testing::read_whole_file(golden));
}

}  // namespace quon::tooling::sample::sample_runs
