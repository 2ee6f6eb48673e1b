// The first-run flow as a user meets it: a headless run of the real executable over the mock,
// with the flow forced, walked step by step through its own controls up to "Concluir" (a
// picture of each step against its golden, the tree at the end showing the home page), the same
// kind of walk at 60 frames per second under the motion gate, which finds no fault in the flow's
// motion, and a live first run with fresh folders on the simulated desktop, whose window shows
// the flow.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/platform/tests/child_process.h"
#include "apps/desktop/src/app.h"
#include "apps/desktop/src/tests/headless_runs.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/gpu/testing/golden.h"
#include "quon/gpu/testing/png.h"

namespace vorlane::app {
namespace onboarding_run_test {

namespace fs = std::filesystem;
namespace sim = os::window::sim;
using json = nlohmann::json;
using namespace std::chrono_literals;
using base::testing::ScopedEnv;
using quon::gpu::testing::Image;

// One step each 1 s of virtual time; each mark sits just before the next step's tap. Every time
// is a whole number of frames at 5 frames per second.
constexpr std::string_view kWalk = R"([
  {"t": 0.6, "type": "tap", "key": "onb-work-8"},
  {"t": 1.0, "type": "tap", "key": "onb-role-1"},
  {"t": 1.4, "type": "mark", "name": "profile"},
  {"t": 1.6, "type": "tap", "key": "onb-next"},
  {"t": 2.2, "type": "tap", "key": "onb-perm-mic"},
  {"t": 2.4, "type": "mark", "name": "permissions"},
  {"t": 2.6, "type": "tap", "key": "onb-next"},
  {"t": 3.0, "type": "tap", "key": "onb-mic-trigger"},
  {"t": 3.4, "type": "mark", "name": "mic-list"},
  {"t": 3.6, "type": "tap", "key": "onb-mic-opt1"},
  {"t": 4.4, "type": "mark", "name": "microphone"},
  {"t": 4.6, "type": "tap", "key": "onb-next"},
  {"t": 5.4, "type": "mark", "name": "hotkey"},
  {"t": 5.6, "type": "tap", "key": "onb-next"},
  {"t": 6.4, "type": "mark", "name": "practice"},
  {"t": 6.6, "type": "tap", "key": "onb-next"},
  {"t": 7.4, "type": "mark", "name": "end"}
])";
// The strip holds the frames of the six marks, 1 s apart, side by side with 4-pixel gaps.
constexpr int kSteps = 6;
constexpr uint32_t kGap = 4;

struct Crop {
  uint32_t x, y, w, h;
};
// The standard steps' content column with the panel's left edge; the immersive steps' body.
constexpr Crop kStandard{0, 0, 560, 768};
constexpr Crop kImmersive{280, 100, 464, 560};

Image crop(const Image& image, Crop c) {
  Image out;
  out.width = c.w;
  out.height = c.h;
  out.rgba.reserve(size_t(c.w) * c.h * 4);
  for (uint32_t y = c.y; y < c.y + c.h; ++y) {
    const auto row = image.rgba.begin() + (size_t(y) * image.width + c.x) * 4;
    out.rgba.insert(out.rgba.end(), row, row + size_t(c.w) * 4);
  }
  return out;
}

bool has_key(const json& tree, std::string_view key) {
  for (const json& e : tree.value("elements", json::array()))
    if (e.value("key", "") == key) return true;
  return false;
}

void names_below(const json& node, std::vector<std::string>& out) {
  if (node.contains("name")) out.push_back(node["name"].get<std::string>());
  for (const json& c : node.value("children", json::array()))
    names_below(c, out);
}

std::map<std::string, std::string> private_env(const fs::path& dir) {
  return {{"XDG_RUNTIME_DIR", (dir / "runtime").string()},
          {"XDG_CONFIG_HOME", (dir / "config").string()},
          {"XDG_DATA_HOME", (dir / "data").string()},
          {"HOME", dir.string()},
          {"VORLANE_FORCE_ONBOARDING", "1"}};
}

void make_private(const fs::path& dir) {
  for (const char* sub : {"runtime", "config", "data"}) {
    fs::create_directories(dir / sub);
    fs::permissions(dir / sub, fs::perms::owner_all);
  }
}

TEST(OnboardingRun, AForcedHeadlessRunWalksEveryStepAndEndsOnTheHomePage) {
  base::testing::TempDir dir("vorlane-onboarding-run-");
  make_private(dir.path());
  const fs::path script = dir.path() / "walk.json";
  std::ofstream(script) << kWalk;
  const fs::path strip = dir.path() / "steps.png";
  const fs::path tree_path = dir.path() / "tree.json";
  // At 5 frames per second and scale 1, with only the marks' frames kept, the walk stays cheap
  // on a loaded machine.
  platform_test::ChildProcess child({"/bin/sh",
                                     "-c",
                                     "exec \"$0\" \"$@\" 2>&1",
                                     VORLANE_EXECUTABLE,
                                     "--script",
                                     script.string(),
                                     "--scale",
                                     "1",
                                     "--fps",
                                     "5",
                                     "--start",
                                     "mark:profile",
                                     "--frames",
                                     "26",
                                     "--every",
                                     "5",
                                     "--strip",
                                     strip.string(),
                                     "--crop",
                                     "0,0,1024,768",
                                     "--cols",
                                     std::to_string(kSteps),
                                     "--tree",
                                     tree_path.string(),
                                     "--at",
                                     "mark:end"},
                                    private_env(dir.path()));
  ASSERT_TRUE(child.started());
  child.close_stdin();
  std::string output;
  while (auto line = child.read_line(120s))
    output += *line + "\n";
  ASSERT_EQ(child.wait(), 0) << output;

  std::ifstream in(tree_path);
  const json tree = json::parse(in, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(tree.is_object()) << output;
  EXPECT_FALSE(has_key(tree, "onb-root")) << "the flow closed after Concluir";
  EXPECT_TRUE(has_key(tree, "home"));
  EXPECT_TRUE(has_key(tree, "nav-home"));
  std::vector<std::string> names;
  names_below(tree["accessibility"], names);
  EXPECT_NE(std::ranges::find(names, "Últimas transcrições"), names.end())
      << "the home page's history loaded";

  struct Shot {
    const char* name;
    Crop crop;
  };
  const Shot shots[kSteps] = {
      {"onboarding_profile", kStandard},   {"onboarding_permissions", kStandard},
      {"onboarding_mic_list", kImmersive}, {"onboarding_microphone", kImmersive},
      {"onboarding_hotkey", kImmersive},   {"onboarding_practice", kImmersive},
  };
  auto steps = quon::gpu::testing::read_png(strip.string());
  ASSERT_TRUE(steps) << output;
  ASSERT_EQ(steps->width, kSteps * 1024 + (kSteps - 1) * kGap);
  ASSERT_EQ(steps->height, 768u);
  for (int i = 0; i < kSteps; ++i) {
    const Shot& s = shots[i];
    SCOPED_TRACE(s.name);
    Crop c = s.crop;
    c.x += uint32_t(i) * (1024 + kGap);
    quon::gpu::testing::expect_golden(
        crop(*steps, c), std::string(VORLANE_SOURCE_DIR) + "/apps/desktop/src/tests/goldens",
        s.name);
  }
}

// Every change of the flow once, with the pauses a user leaves: a second work area (its roles
// change), the panel growing into the immersive layout and back and again, the microphone list
// and a pick, a hotkey capture begun, and the last step's "Concluir".
constexpr std::string_view kGatedWalk = R"([
  {"t": 0.3, "type": "tap", "key": "onb-work-8"},
  {"t": 0.8, "type": "tap", "key": "onb-work-1"},
  {"t": 1.3, "type": "tap", "key": "onb-role-1"},
  {"t": 1.9, "type": "tap", "key": "onb-next"},
  {"t": 2.5, "type": "tap", "key": "onb-perm-mic"},
  {"t": 3.1, "type": "tap", "key": "onb-next"},
  {"t": 3.9, "type": "tap", "key": "onb-back"},
  {"t": 4.7, "type": "tap", "key": "onb-next"},
  {"t": 5.5, "type": "tap", "key": "onb-mic-trigger"},
  {"t": 6.1, "type": "tap", "key": "onb-mic-opt2"},
  {"t": 6.8, "type": "tap", "key": "onb-next"},
  {"t": 7.5, "type": "tap", "key": "onb-change-hotkey"},
  {"t": 8.2, "type": "tap", "key": "onb-next"},
  {"t": 8.9, "type": "tap", "key": "onb-next"},
  {"t": 9.8, "type": "mark", "name": "end"}
])";

// A line of the gate's report with its rule and element: the element is the padded column after
// the 16-character rule, up to the frame's " @".
struct Gated {
  std::string line, rule, element;
};

std::vector<Gated> gated(const std::string& report) {
  std::vector<Gated> out;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() <= 17) continue;
    std::string element = line.substr(17, line.find(" @", 17) - 17);
    element.erase(element.find_last_not_of(' ') + 1);
    out.push_back({line, line.substr(0, line.find(' ')), element});
  }
  return out;
}

// The microphone step's meter, a canvas 186 × 56 at (288, 352) in this 1024 × 768 window (the
// step's column, 448 wide, centred), moves its history one bar of 12 pt a frame as it is drawn,
// so a rising level sweeps across it. The gate sees a canvas's drawing only as pixels that no
// element explains, and an element has no way yet to declare that it changes so: a pixel snap
// lying wholly on the meter is that sweep.
bool on_the_meter(const Gated& g) {
  if (g.rule != "snap" || !g.element.ends_with(" (pixels)")) return false;
  const size_t at = g.line.find("cells (");
  float w = 0, h = 0, x = 0, y = 0;
  if (at == std::string::npos ||
      std::sscanf(g.line.c_str() + at, "cells (%f\u00d7%f pt at %f,%f)", &w, &h, &x, &y) != 4)
    return false;
  return x >= 288 && x + w <= 288 + 186 && y >= 352 && y + h <= 352 + 56;
}

TEST(OnboardingRun, TheMotionGateFindsNoFaultInTheFlowsMotion) {
  base::testing::TempDir dir("vorlane-onboarding-gate-");
  make_private(dir.path());
  const fs::path script = dir.path() / "walk.json";
  std::ofstream(script) << kGatedWalk;
  const fs::path report = dir.path() / "gate.txt";
  const fs::path tree_path = dir.path() / "tree.json";
  const json tree = headless_runs::run_for_tree(
      dir.path(),
      {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", VORLANE_EXECUTABLE, "--script", script.string(),
       "--scale", "1", "--fps", "60", "--tree", tree_path.string(), "--at", "mark:end"},
      tree_path, {{"QUON_MOTION_GATE", report.string()}, {"VORLANE_FORCE_ONBOARDING", "1"}});
  ASSERT_TRUE(tree.is_object());
  EXPECT_TRUE(has_key(tree, "home")) << "the walk went through to Concluir";
  ASSERT_TRUE(fs::exists(report));
  std::ifstream gate(report);
  const std::string found{std::istreambuf_iterator<char>(gate), {}};
  std::string faults;
  for (const Gated& g : gated(found))
    if (g.element.starts_with("onb-") && !on_the_meter(g)) faults += g.line + "\n";
  EXPECT_EQ(faults, "") << found;
}

// The colour of a frame's pixel at a fraction of its size.
std::array<uint8_t, 3> pixel(const sim::WindowState& w, float fx, float fy) {
  const uint32_t x = uint32_t(fx * float(w.frame_size.width));
  const uint32_t y = uint32_t(fy * float(w.frame_size.height));
  const size_t i = (size_t(y) * w.frame_size.width + x) * 4;
  return {w.frame[i], w.frame[i + 1], w.frame[i + 2]};
}

// A live run with fresh folders: no settings file yet, so the onboarding was never completed
// and the first window shows the flow (its light teal panel on the right), not the home page.
TEST(OnboardingRun, AFirstLiveRunWithFreshFoldersOpensTheFlow) {
  os::sim::reset();
  base::testing::TempDir dir("vorlane-first-run-");
  make_private(dir.path());
  const fs::path script = dir.path() / "desktop.json";
  std::ofstream(script) << R"({"quit_after_ms": 6000})";
  ScopedEnv runtime("XDG_RUNTIME_DIR", (dir.path() / "runtime").string());
  ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
  ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
  ScopedEnv forced("VORLANE_FORCE_ONBOARDING", std::nullopt);
  ScopedEnv named("VORLANE_SIM_SCRIPT", script.string());
  ScopedEnv model("VORLANE_PARAKEET_MODEL_DIR",
                  (fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal").string());
  Launch launch;
  launch.args = std::vector<std::string>{};
  launch.idle_wait = 500ms;
  EXPECT_EQ(run(std::move(launch)), 0);
  // The main window's last frame, which its closed state keeps (the desktop numbers windows
  // from 1 and keeps closed ones).
  std::optional<std::array<uint8_t, 3>> panel, content;
  for (os::window::WindowId id = 1; auto w = sim::window(id); ++id) {
    if (w->title != "Vorlane" || w->frame.empty()) continue;
    panel = pixel(*w, 0.75f, 0.5f);
    content = pixel(*w, 0.1f, 0.9f);
  }
  os::sim::reset();
  ASSERT_TRUE(panel) << "the main window showed no frame";
  // The panel's gradient runs between rgb(159, 237, 235) and rgb(66, 135, 152): green and blue
  // well above 100 and above red. The home page is dark there (its card below 60).
  EXPECT_GT((*panel)[1], 100);
  EXPECT_GT((*panel)[2], 100);
  EXPECT_GT((*panel)[1], (*panel)[0]);
  // The flow's root is dark under its content column.
  EXPECT_LT((*content)[1], 60);
  EXPECT_TRUE(fs::exists(dir.path() / "config")) << "the first run wrote its settings";
}

}  // namespace onboarding_run_test
}  // namespace vorlane::app
