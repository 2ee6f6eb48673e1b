// A tap on a story row of the sample's open playground, from a headless script: the window's
// root keeps its element and stays opaque, the old stage fades out as the new one fades in, and
// the motion gate finds nothing to report for the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/testing/program_run.h"

namespace quon::tooling::sample {
namespace playground_tap_test {

namespace fs = std::filesystem;
using base::testing::read_whole_file;
using base::testing::shell_quoted;
using nlohmann::json;

class PlaygroundTap : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("playground_tap_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The tap lands at frame 35 (0.58 s) of the 60 fps run.
    std::ofstream(dir_ / "tap.json")
        << R"([{"t": 0.5, "type": "tap", "key": "playground-item-3"}])";
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The sample's playground, wide enough for its three columns, running the tap.
  std::string command(const std::string& extra) const {
    return shell_quoted(QUON_SAMPLE) + " --playground --size 720x360 --script " +
           shell_quoted((dir_ / "tap.json").string()) + " " + extra + " 2>" +
           shell_quoted((dir_ / "err").string());
  }
  json tree_at(const std::string& at) const {
    const fs::path tree = dir_ / ("tree_" + at + ".json");
    const int status =
        std::system(command("--at " + at + " --tree " + shell_quoted(tree.string())).c_str());
    EXPECT_EQ(status, 0) << read_whole_file(dir_ / "err");
    return json::parse(read_whole_file(tree));
  }
  fs::path dir_;
};

json by_path(const json& tree, const std::string& path) {
  for (const json& e : tree["elements"])
    if (e.value("path", "") == path) return e;
  return {};
}

TEST_F(PlaygroundTap, TheRootStaysAndTheOldStageFadesOutAsTheNewOneFadesIn) {
  const json before = tree_at("0.4");
  ASSERT_FALSE(by_path(before, "playground").is_null());
  ASSERT_FALSE(by_path(before, "playground/#2/playground-stage-1").is_null());

  // Seven frames after the tap: within the 0.24 s exit and the 0.3 s enter of the default
  // transition, so both stages are part way. An element with no motion of its own shows at
  // exactly its opacity, 1.
  const json during = tree_at("0.7");
  const json root = by_path(during, "playground");
  ASSERT_FALSE(root.is_null());
  EXPECT_EQ(root.value("opacity", 0.0), 1.0) << "the root is not mounted again";
  EXPECT_EQ(by_path(during, "playground/playground-side").value("opacity", 0.0), 1.0);
  const json old_stage = by_path(during, "playground/#2/playground-stage-1");
  ASSERT_FALSE(old_stage.is_null()) << "the old stage leaves instead of vanishing";
  EXPECT_TRUE(old_stage.value("exiting", false));
  EXPECT_GT(old_stage.value("opacity", 0.0), 0.0);
  EXPECT_LT(old_stage.value("opacity", 1.0), 1.0);
  const json new_stage = by_path(during, "playground/#2/playground-stage-2");
  ASSERT_FALSE(new_stage.is_null());
  EXPECT_FALSE(new_stage.value("exiting", false));
  EXPECT_GT(new_stage.value("opacity", 0.0), 0.0);
  EXPECT_LT(new_stage.value("opacity", 1.0), 1.0);

  const json after = tree_at("1.5");
  EXPECT_TRUE(by_path(after, "playground/#2/playground-stage-1").is_null());
  EXPECT_EQ(by_path(after, "playground/#2/playground-stage-2").value("opacity", 0.0), 1.0);
}

// The gate judged the tap's fade of the whole window, the old stage and side rows vanishing and
// the side column's words swapping in one frame; none of it remains.
TEST_F(PlaygroundTap, TheMotionGateFindsNothingInTheTap) {
  const fs::path report = dir_ / "gate.txt";
  const std::string cmd =
      "QUON_MOTION_GATE=" + shell_quoted(report.string()) + " " + command("--duration 2.5");
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_whole_file(dir_ / "err");
  ASSERT_TRUE(fs::exists(report));
  EXPECT_EQ(read_whole_file(report), "");
}

}  // namespace playground_tap_test
}  // namespace quon::tooling::sample
