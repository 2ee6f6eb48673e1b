// The sample's motion-gate cases (gate4.h) run headless under QUON_MOTION_GATE: a colour that
// lands in one frame, two overlapping cards that trade places, a row that moves in kicks, poll
// commits during a scripted scroll and a drawn patch that changes under no element's paint each
// give their line; the clean case, the same change of colour on a spring, stays empty. The
// reports of all cases, one block a case, are compared with a committed golden
// (VORLANE_UPDATE_GOLDENS=1 rewrites it).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "apps/sample/tests/sample_runs.h"

namespace quon::tooling::sample {
namespace gate4_test {

// The report's lines: "{rule:<16} {element:<44} @{frame:<4} {message}".
struct Line {
  std::string rule, element;
};

std::vector<Line> parsed(const std::string& report) {
  std::vector<Line> out;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Line l;
    words >> l.rule;
    // The element runs up to the " @" of the frame (a "(pixels)" element holds a space).
    const size_t at = line.find(" @", 17);
    l.element = line.substr(17, at == std::string::npos ? 0 : at - 17);
    l.element.erase(l.element.find_last_not_of(' ') + 1);
    out.push_back(l);
  }
  return out;
}

class Gate4 : public sample_runs::SampleRun {};

TEST_F(Gate4, EachCaseGivesItsFindingAndTheCleanCaseNone) {
  // The scroll: 300 pt down over half a second from 0.3 s, with the pointer over the list.
  const std::string scroll = write(
      "scroll.json", R"([{"t": 0.3, "type": "scroll", "x": 100, "y": 80, "dy": 300, "dur": 0.5}])");
  const struct {
    const char* scene;
    bool scripted;
    const char* rule;     // the rule of the case's finding; null: no finding
    const char* element;  // its element
  } cases[] = {
      {"gate4-clean", false, nullptr, nullptr},
      {"gate4-snap", false, "snap", "root/card"},
      {"gate4-swap", false, "snap", "root/card-a"},
      {"gate4-kicks", false, "stop-start", "root/row"},
      {"gate4-scroll", true, "scroll-commit", "frame"},
      {"gate4-pixels", false, "snap", "root (pixels)"},
  };
  std::string all;
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--sample-gate4", "--scene", c.scene, "--duration", "2.5"};
    if (c.scripted) args.insert(args.end(), {"--script", scroll});
    const auto report = gate_report(c.scene, args);
    ASSERT_TRUE(report) << c.scene;
    const std::string& text = *report;
    const std::vector<Line> lines = parsed(text);
    if (!c.rule) {
      EXPECT_EQ(text, "") << c.scene;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.scene << ":\n" << text;
      EXPECT_EQ(lines[0].rule, c.rule) << c.scene;
      EXPECT_EQ(lines[0].element, c.element) << c.scene;
    }
    all += std::string("# ") + c.scene + "\n" + text;
  }
  sample_runs::expect_gate_golden(all, "gate4_findings.txt");
}

}  // namespace gate4_test
}  // namespace quon::tooling::sample
