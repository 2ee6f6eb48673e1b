// The sample's loop cases (gate2.h) run headless under QUON_MOTION_GATE: a spinner turning on its
// loop the whole run gives an empty report; the same spinner mounted again after three frames
// away starts its turn over, and the report names that one phase step as a "loop-jump" and
// nothing else, while a ring that does not loop, taken away and mounted the same way, is judged
// by the per-element rules ("flicker", "pop-in"). The reports, one block a case, are compared
// with a committed golden (VORLANE_UPDATE_GOLDENS=1 rewrites it).
#include <gtest/gtest.h>

#include <string>

#include "apps/sample/tests/sample_runs.h"

namespace quon::tooling::sample {
namespace gate2_test {

// The golden's lines were checked against the cases: a spin of period 0.8 s steps 1/48 = 0.021 of
// a turn a frame; started a frame into the run, it is at 58/48 − 1 = 0.208 at frame 59, and back
// at frame 63 it starts again at 0, a step of 1 − 0.208 = 0.792 over 4 frames.
class Gate2 : public sample_runs::SampleRun {};

TEST_F(Gate2, ARestartedLoopJumpsAndASmoothOneGivesNothing) {
  std::string all;
  for (const std::string scene : {"gate2-spinner", "gate2-restart", "gate2-blink"}) {
    const auto report =
        gate_report(scene, {"--sample-gate2", "--scene", scene, "--duration", "2.5"});
    ASSERT_TRUE(report) << scene;
    const std::string& text = *report;
    // "{rule:<16} {element:<44} @{frame:<4} {message}" lines.
    if (scene == "gate2-spinner") {
      EXPECT_EQ(text, "") << scene;
    } else if (scene == "gate2-restart") {
      EXPECT_EQ(text.rfind("loop-jump        root/spinner ", 0), 0u) << text;
      EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line:\n" << text;
    } else {
      EXPECT_EQ(text.find("loop-jump"), std::string::npos) << text;
      EXPECT_NE(text.find("pop-in           root/spinner "), std::string::npos) << text;
    }
    all += "# " + scene + "\n" + text;
  }
  sample_runs::expect_gate_golden(all, "gate2_findings.txt");
}

}  // namespace gate2_test
}  // namespace quon::tooling::sample
