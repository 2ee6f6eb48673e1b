// The sample's loop cases (gate2.h) run headless under QUON_MOTION_GATE: a spinner turning on its
// loop the whole run gives an empty report; the same spinner mounted again after three frames
// away starts its turn over, and the report names that one phase step as a "loop-jump" and
// nothing else, while a ring that does not loop, taken away and mounted the same way, is judged
// by the per-element rules ("flicker", "pop-in"). The reports, one block a case, are compared
// with a committed golden (VORLANE_UPDATE_GOLDENS=1 rewrites it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/testing/program_run.h"

namespace quon::tooling::sample {
namespace gate2_test {

namespace fs = std::filesystem;
using base::testing::read_whole_file;
using base::testing::shell_quoted;

// The golden's lines were checked against the cases: a spin of period 0.8 s steps 1/48 = 0.021 of
// a turn a frame; started a frame into the run, it is at 58/48 − 1 = 0.208 at frame 59, and back
// at frame 63 it starts again at 0, a step of 1 − 0.208 = 0.792 over 4 frames.
TEST(Gate2, ARestartedLoopJumpsAndASmoothOneGivesNothing) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("gate2_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string all;
  for (const char* scene : {"gate2-spinner", "gate2-restart", "gate2-blink"}) {
    const fs::path report = dir / (std::string(scene) + ".txt");
    const std::string cmd = "QUON_MOTION_GATE=" + shell_quoted(report.string()) + " " +
                            shell_quoted(QUON_SAMPLE) + " --sample-gate2 --scene " + scene +
                            " --duration 2.5 2>" + shell_quoted((dir / "err.txt").string());
    ASSERT_EQ(std::system(cmd.c_str()), 0) << scene << ": " << read_whole_file(dir / "err.txt");
    ASSERT_TRUE(fs::exists(report)) << scene;
    const std::string text = read_whole_file(report);
    // "{rule:<16} {element:<44} @{frame:<4} {message}" lines.
    if (std::string(scene) == "gate2-spinner") {
      EXPECT_EQ(text, "") << scene;
    } else if (std::string(scene) == "gate2-restart") {
      EXPECT_EQ(text.rfind("loop-jump        root/spinner ", 0), 0u) << text;
      EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line:\n" << text;
    } else {
      EXPECT_EQ(text.find("loop-jump"), std::string::npos) << text;
      EXPECT_NE(text.find("pop-in           root/spinner "), std::string::npos) << text;
    }
    all += std::string("# ") + scene + "\n" + text;
  }
  const std::string golden =
      std::string(VORLANE_SOURCE_DIR) + "/quon/tooling/tests/goldens/gate2_findings.txt";
  if (const char* u = std::getenv("VORLANE_UPDATE_GOLDENS"); u && std::string(u) == "1")
    std::ofstream(golden) << all;
  EXPECT_EQ(all, read_whole_file(golden));
  fs::remove_all(dir);
}

}  // namespace gate2_test
}  // namespace quon::tooling::sample
