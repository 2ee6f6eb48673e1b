// The sample application's live window on the simulated desktop with --native --trace: a click
// through the window's events changes the label; jq reads the trace back, and the tree of the
// window's runtime holds the new text, the accessibility tree and the concealed field.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/sample/sample_app.h"
#include "base/testing/command_output.h"
#include "base/testing/temp_dir.h"
#include "os/cv/sim.h"
#include "os/window/sim.h"
#include "quon/app/tests/desk_test.h"
#include "quon/runtime/selection/keyed.h"
#include "quon/tooling/json_text.h"
#include "quon/tooling/tree.h"

namespace quon::app {
namespace trace_window_test {

namespace sim = os::window::sim;
namespace ev = os::window::event;
using nlohmann::json;
using State = tooling::sample::State;

// What jq prints for the filter over the file's lines read as one array.
std::string jq(const std::string& filter, const std::filesystem::path& file) {
  return base::testing::command_output("jq -c -s '" + filter + "' '" + file.string() + "' 2>&1");
}

// The display refreshes every 1/60 s on the desktop's clock, so the window keeps drawing while
// the label's change animates.
class TraceWindow : public testing::DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    os::cv::sim::set_stepped(true);
    using namespace std::chrono_literals;
    for (auto t = 16'666'667ns; t < 400ms; t += 16'666'667ns)
      sim::run_at(t0 + t, [] { os::cv::sim::step(1); });
  }
};

TEST_F(TraceWindow, AClickIsTracedFrameByFrameAndTheTreeHoldsWhatItChanged) {
  base::testing::TempDir dir;
  const std::filesystem::path file = dir / "t.jsonl";
  App<State> app(tooling::sample::spec());
  app.args = std::vector<std::string>{"--native", "--trace", file.string()};
  AppHost<State>* host = nullptr;
  json tree;
  at(100, [&host] {
    ASSERT_TRUE(host);
    const auto at = runtime::selection::keyed::rect_of_key(host->runtime(), "button");
    ASSERT_TRUE(at);
    sim::send(1, ev::CursorMoved{(*at)[0] * 2.0, (*at)[1] * 2.0});
  });
  at(120, [] { sim::send(1, ev::MouseInput{true, os::window::MouseButton::Left}); });
  at(160, [] { sim::send(1, ev::MouseInput{false, os::window::MouseButton::Left}); });
  at(300, [&] { tree = tooling::trace::tree_json(host->runtime(), 0.3); });
  at(400, [] { sim::request_close(1); });
  ::testing::internal::CaptureStderr();
  const auto ran = testing::run_spied(std::move(app), &host);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error();

  // Every line is JSON; the first is the wall-clock header.
  EXPECT_EQ(jq("length > 3", file), "true");
  EXPECT_EQ(jq(R"(.[0] | [.type, .clock, .timestamp, .width, .height])", file),
            R"(["header","wall","cpu-submit",320,200])");
  // The button is described once, the label's entry changes when its text does.
  EXPECT_EQ(jq(R"([.[] | .m[]? | select(.nm == "root/button")] | length)", file), "1");
  EXPECT_EQ(jq(R"(. as $all | [$all[] | .m[]? | select(.nm == "root/line/label") | .id][0] as $id
                 | [$all[] | .e[]? | select(.[0] == $id) | .[3]] | unique | length > 1)",
               file),
            "true");
  // Its new width is a retarget of its width lane alone, written once.
  EXPECT_EQ(jq(R"(. as $all | [$all[] | .m[]? | select(.nm == "root/line/label") | .id][0] as $id
                 | [$all[] | .retarget[]? | select(.[0] == $id) | .[1:]])",
               file),
            "[[4,0]]");
  // Its frame track runs while it grows, and the frames say why they animate.
  EXPECT_EQ(jq(R"(. as $all | [$all[] | .m[]? | select(.nm == "root/line/label") | .id][0] as $id
                 | [$all[] | .tk[]? | select(. == [$id, "frame", 1])] | length > 0)",
               file),
            "true");
  EXPECT_EQ(jq(R"([.[] | select(.quality.animating) | .quality.why | index("tracks")]
                 | length > 0 and all(. != null))",
               file),
            "true");
  // The press is held in the frames between the button's down and up.
  EXPECT_EQ(jq(R"([.[] | select(.k == 1)] | length > 0)", file), "true");
  EXPECT_EQ(jq(R"([.[1:][] | select(.n != 1 or (.t | type) != "number")] | length)", file), "0");
  // Presents are reported for the drawn frames.
  EXPECT_EQ(jq(R"([.[] | select(.present_ms | type == "number")] | length > 0)", file), "true");
  // The secret never reaches the trace.
  std::ifstream in(file);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(text.find("2468"), std::string::npos);
  // The statistics line closes the run.
  EXPECT_NE(err.find("quon: frames main: "), std::string::npos) << err;

  ASSERT_TRUE(tree.is_object());
  EXPECT_TRUE(tree.contains("accessibility"));
  EXPECT_EQ(tree["warnings"], json::array());
  bool label = false, pin = false;
  for (const json& e : tree["elements"]) {
    if (e["path"] == "root/line/label") {
      label = true;
      EXPECT_EQ(e["text"], "Pressed 1");
    }
    if (e["path"] == "root/pin") {
      pin = true;
      EXPECT_EQ(e["secure"], true);
      EXPECT_FALSE(e.contains("text")) << e;
    }
  }
  EXPECT_TRUE(label && pin) << tree["elements"];
  EXPECT_EQ(tooling::json_text::dump(tree).find("2468"), std::string::npos);
}

}  // namespace trace_window_test
}  // namespace quon::app
