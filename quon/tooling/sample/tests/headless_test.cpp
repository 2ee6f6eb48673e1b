// Headless runs of the sample application as a process: what a run prints and writes with and
// without a script, when events land, the captured frames and their names, placement, the
// traffic-light report, a tap by key against a golden frame, the keystroke overlay, and the
// same outputs from a virtual-desktop run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/testing/command_output.h"
#include "base/testing/program_run.h"
#include "quon/gpu/testing/png.h"
#include "quon/tooling/sample/tests/backdrop.h"

namespace quon::tooling::sample {
namespace headless_test {

namespace fs = std::filesystem;
using base::testing::command_output;
using base::testing::Ran;
using base::testing::read_whole_file;
using base::testing::shell_quoted;
using nlohmann::json;

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("headless_" + std::to_string(getpid()) + "_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  Ran run(const std::vector<std::string>& args) const {
    return base::testing::run_program(QUON_SAMPLE, args, dir_);
  }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(prefix)) out.push_back(line);
  return out;
}

json element(const json& tree, const std::string& key) {
  for (const json& e : tree["elements"])
    if (e.value("key", "") == key) return e;
  return {};
}

std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir))
    out.insert(e.path().filename().string());
  return out;
}

TEST_F(Headless, ListingScenesBuildsNothingAndANoScriptRunStillDrawsFrameZero) {
  const Ran scenes = run({"--list-scenes", "--out", path("frames")});
  EXPECT_EQ(scenes.status, 0);
  EXPECT_EQ(scenes.out, "pressed\ndark\n");
  EXPECT_EQ(scenes.err, "");
  EXPECT_FALSE(fs::exists(dir_ / "frames"));

  // No script and no output: a timeline of no frames, yet frame 0 is stepped and drawn (320 ×
  // 200 points at scale 2: 640 × 400 × 4 bytes read back), and only the two summary lines.
  const Ran r = run({"--first-pixels"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto first = lines_with(r.out, "quon-first-pixels ");
  ASSERT_EQ(first.size(), 1u) << r.out;
  const json o = json::parse(first[0].substr(18));
  EXPECT_EQ(o["pixel_bytes"], 640 * 400 * 4);
  for (const char* key :
       {"frame_cpu_ms", "gpu_init_ms", "headless_ms", "readback_ms", "runtime_ms", "state_ms"})
    EXPECT_TRUE(o[key].is_number()) << key;
  const auto quon = lines_with(r.err, "quon: ");
  ASSERT_EQ(quon.size(), 2u) << r.err;
  EXPECT_TRUE(quon[0].starts_with("quon: 1 frames at 60 fps, gpu init ")) << quon[0];
  EXPECT_TRUE(quon[1].starts_with("quon: animating frames 0 ")) << quon[1];
  EXPECT_TRUE(lines_with(r.err, "quon: 1 frames in ").empty());
}

// A tap at 0.5 s, released at once, lands in frame 30 of 60 a second: the tree of frame 29
// still reads "Ready".
TEST_F(Headless, AnEventIsDeliveredInTheFrameOfItsTime) {
  const std::string script = write("tap.json", R"([{"t": 0.5, "key": "button", "hold": 0}])");
  const struct {
    const char* at;
    const char* label;
  } cases[] = {{"0.49", "Ready"}, {"0.5", "Pressed 1"}};
  for (const auto& c : cases) {
    const Ran r = run({"--script", script, "--at", c.at, "--tree", path("tree.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    const json tree = json::parse(read_whole_file(dir_ / "tree.json"));
    EXPECT_EQ(element(tree, "label")["text"], c.label) << c.at;
  }
}

// Only "light" exactly makes a light run; a scene name is matched exactly, case included.
TEST_F(Headless, TheThemeAndTheSceneAreMatchedExactly) {
  const struct {
    std::vector<std::string> theme;
    bool dark;
  } themes[] = {{{}, true}, {{"--theme", "light"}, false}, {{"--theme", "Light"}, true}};
  for (const auto& c : themes) {
    std::vector<std::string> a = {"--frames", "1", "--tree", path("tree.json")};
    a.insert(a.end(), c.theme.begin(), c.theme.end());
    ASSERT_EQ(run(a).status, 0);
    EXPECT_EQ(json::parse(read_whole_file(dir_ / "tree.json"))["dark_system"], c.dark)
        << (c.theme.empty() ? "no --theme" : c.theme[1]);
  }
  const Ran scene = run({"--scene", "Pressed", "--frames", "1", "--out", path("frames")});
  EXPECT_EQ(scene.status, 2);
  EXPECT_EQ(scene.err, "no scene \"Pressed\"; scenes: pressed, dark\n");
  EXPECT_TRUE(files_in(dir_ / "frames").empty());
}

// A headless run's video (ffprobe counts its frames: 0.5 s at 60 fps), its trace on the virtual
// clock with one line a frame, and the motion gate's report: empty, since it finds nothing.
TEST_F(Headless, AVideoATraceAndTheMotionGateReport) {
  const std::string script = write("tap.json", R"([{"t": 0.1, "key": "button"}])");
  const std::string cmd = "QUON_MOTION_GATE=" + shell_quoted(path("gate.txt")) + " " +
                          shell_quoted(QUON_SAMPLE) + " --script " + shell_quoted(script) +
                          " --duration 0.5 --video " + shell_quoted(path("v.mp4")) + " --trace " +
                          shell_quoted(path("t.jsonl")) + " 2>" + shell_quoted(path("err.txt"));
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_whole_file(dir_ / "err.txt");
  EXPECT_NE(read_whole_file(dir_ / "err.txt")
                .find("quon: wrote " + path("v.mp4") + " (30 frames at 60 fps)\n"),
            std::string::npos);
  EXPECT_EQ(command_output("ffprobe -v error -count_frames -show_entries stream=nb_read_frames "
                           "-of csv=p=0 " +
                           shell_quoted(path("v.mp4"))),
            "30");
  std::istringstream trace(read_whole_file(dir_ / "t.jsonl"));
  std::string header;
  ASSERT_TRUE(std::getline(trace, header));
  EXPECT_EQ(json::parse(header)["clock"], "virtual");
  size_t frames = 0;
  for (std::string line; std::getline(trace, line);)
    frames += json::parse(line).contains("quality");
  EXPECT_EQ(frames, 30u);
  ASSERT_TRUE(fs::exists(dir_ / "gate.txt"));
  EXPECT_EQ(fs::file_size(dir_ / "gate.txt"), 0u);
}

// The motion gate's evidence beside its report: the dump of the button's track over frames 10 to
// 19, and the contact sheet of frames 8 to 16 (a 320 × 200 viewport gives cells of 80 × 50 px, 86
// apart; ffprobe reads the PNG's size).
TEST_F(Headless, TheMotionGateWritesItsDumpAndSheetBesideTheReport) {
  const std::string cmd = "QUON_MOTION_GATE=" + shell_quoted(path("gate.txt")) +
                          " MOTION_GATE_DUMP='|button|10|20' MOTION_GATE_SHEET='|12' " +
                          shell_quoted(QUON_SAMPLE) + " --duration 0.5 2>" +
                          shell_quoted(path("err.txt"));
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_whole_file(dir_ / "err.txt");
  EXPECT_EQ(fs::file_size(dir_ / "gate.txt"), 0u);
  std::istringstream dump(read_whole_file(dir_ / "gate.txt.dump"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(dump, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 11u) << read_whole_file(dir_ / "gate.txt.dump");
  EXPECT_EQ(lines[0], "root/button");
  EXPECT_EQ(lines[1].substr(0, 8), "    10 [");
  EXPECT_EQ(lines[10].substr(0, 8), "    19 [");
  EXPECT_EQ(command_output("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " +
                           shell_quoted(path("gate.txt.sheet.png"))),
            "774,54");
  // A frame more than four past the end leaves nothing to show: no sheet, one line.
  fs::remove(dir_ / "gate.txt.sheet.png");
  const std::string late = "QUON_MOTION_GATE=" + shell_quoted(path("gate.txt")) +
                           " MOTION_GATE_SHEET='|99' " + shell_quoted(QUON_SAMPLE) +
                           " --duration 0.5 2>" + shell_quoted(path("err.txt"));
  ASSERT_EQ(std::system(late.c_str()), 0) << read_whole_file(dir_ / "err.txt");
  EXPECT_FALSE(fs::exists(dir_ / "gate.txt.sheet.png"));
  EXPECT_EQ(lines_with(read_whole_file(dir_ / "err.txt"), "quon: " + path("gate.txt.sheet.png")),
            (std::vector<std::string>{"quon: " + path("gate.txt.sheet.png") +
                                      ": no frame of the recording is near frame 99"}));
}

TEST_F(Headless, DumpedFramesAreNumberedFromTheStartOfTheRange) {
  const Ran r =
      run({"--fps", "1", "--start", "1", "--frames", "7", "--every", "3", "--out", path("frames")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_in(dir_ / "frames"),
            (std::set<std::string>{"frame_0000.png", "frame_0003.png", "frame_0006.png"}));
  EXPECT_EQ(lines_with(r.err, "quon: 8 frames in ").size(), 1u) << r.err;
  EXPECT_EQ(command_output("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " +
                           shell_quoted(path("frames/frame_0003.png"))),
            "640,400");
}

// The window asks to go to display 2 of the script's desktop: the placement is printed on the
// frame it was served in and the tree carries the same object.
TEST_F(Headless, APlacementIsPrintedAndKeptInTheTree) {
  const std::string script = write("two.json", R"({
    "displays": [{"frame": [0, 0, 400, 300], "scale": 2, "primary": true},
                 {"frame": [400, 0, 300, 300], "scale": 1}],
    "events": []})");
  const Ran r =
      run({"--script", script, "--frames", "2", "--tree", path("tree.json"), "--sample-on-second"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto placed = lines_with(r.out, "quon-placed ");
  ASSERT_EQ(placed.size(), 1u) << r.out;
  const json o = json::parse(placed[0].substr(12));
  EXPECT_EQ(o["display"], 2);
  EXPECT_EQ(o["t"], 0.0);
  EXPECT_GE(o["frame"][0].get<double>(), 400);
  const json tree = json::parse(read_whole_file(dir_ / "tree.json"));
  EXPECT_EQ(tree["placed"], o);
}

TEST_F(Headless, TheChromeReportNamesWhatOverlapsTheTrafficLights) {
  // The sample's label and button sit in the top-left corner, under the lights.
  const Ran r = run({"--chrome", "--frames", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_with(r.err, "quon: chrome: "),
            (std::vector<std::string>{
                "quon: chrome: root/line/label overlaps the traffic lights at [0.0, 0.0, 38.5, "
                "16.5]",
                "quon: chrome: root/button overlaps the traffic lights at [0.0, 16.5, 120.0, "
                "32.0]",
                "quon: chrome: traffic lights at [7.0, 6.0, 14.0, 14.0], 2 overlapping elements"}));
  // The snapshot shows the lights: the first one's centre, (14, 13) points, is its red
  // (255, 95, 87) in every output.
  const Ran snap = run({"--chrome", "--frames", "1", "--snap", path("lights.png")});
  ASSERT_EQ(snap.status, 0) << snap.err;
  const auto lights = gpu::testing::read_png(path("lights.png"));
  ASSERT_TRUE(lights);
  const size_t centre = (size_t(26) * lights->width + 28) * 4;
  EXPECT_EQ(std::vector<uint8_t>(lights->rgba.begin() + centre, lights->rgba.begin() + centre + 3),
            (std::vector<uint8_t>{255, 95, 87}));

  // The playground's stage keeps clear of them: only the closing line, with 0.
  const Ran clear = run({"--chrome", "--frames", "1", "--playground", "Forms/Button"});
  ASSERT_EQ(clear.status, 0) << clear.err;
  EXPECT_EQ(lines_with(clear.err, "quon: chrome: "),
            (std::vector<std::string>{
                "quon: chrome: traffic lights at [7.0, 6.0, 14.0, 14.0], 0 overlapping elements"}));
}

// A tap by key changes the label: the snapshot is compared with a committed golden frame (read
// with libpng; the software renderer is exact, so no tolerance), and the tree agrees.
TEST_F(Headless, ATapByKeyChangesTheLabelInTheSnapshotAndTheTree) {
  const std::string script = write("tap.json", R"([{"t": 0.1, "key": "button"}])");
  const Ran r = run({"--script", script, "--at", "0.2", "--snap", path("snap.png"), "--tree",
                     path("tree.json"), "--theme", "light"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json tree = json::parse(read_whole_file(dir_ / "tree.json"));
  EXPECT_EQ(element(tree, "label")["text"], "Pressed 1");
  const auto snap = gpu::testing::read_png(path("snap.png"));
  const auto golden =
      gpu::testing::read_png(VORLANE_SOURCE_DIR "/quon/tooling/tests/goldens/tapped.png");
  ASSERT_TRUE(snap && golden);
  ASSERT_EQ(snap->width, golden->width);
  ASSERT_EQ(snap->height, golden->height);
  size_t differing = 0;
  for (size_t i = 0; i < snap->rgba.size(); ++i)
    differing += snap->rgba[i] != golden->rgba[i];
  EXPECT_EQ(differing, 0u);

  // A key that names no element ends the run before any frame file is written.
  const std::string nope = write("nope.json", R"([{"t": 0, "key": "nope"}])");
  const Ran missing = run({"--script", nope, "--frames", "3", "--out", path("frames")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "script: no element with key \"nope\"\n");
  EXPECT_TRUE(files_in(dir_ / "frames").empty());
}

// Pixels of `a` that differ from `b`, as the box around them (x0, y0, x1, y1) and their count.
struct Changed {
  uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
  size_t count = 0;
};
Changed changed(const gpu::testing::Image& a, const gpu::testing::Image& b, uint32_t x_from,
                uint32_t x_to) {
  Changed c;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = x_from; x < x_to; ++x) {
      const size_t i = (size_t(y) * a.width + x) * 4;
      if (std::equal(a.rgba.begin() + i, a.rgba.begin() + i + 4, b.rgba.begin() + i)) continue;
      c.x0 = std::min(c.x0, x), c.y0 = std::min(c.y0, y);
      c.x1 = std::max(c.x1, x), c.y1 = std::max(c.y1, y);
      ++c.count;
    }
  return c;
}

// --keys top-right --pointer: a keycap in the top-right corner and a ripple where the press went
// down, neither of them in the tree.
TEST_F(Headless, KeycapsAndRipplesAreDrawnInTheirPlacesButNeverInTheTree) {
  const std::string script = write("keys.json", R"([{"t": 0.1, "x": 200, "y": 150},
                                                     {"t": 0.1, "type": "key", "name": "a"}])");
  const auto shot = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> a = {
        "--script",          script, "--at", "0.15", "--snap", path(name + ".png"), "--tree",
        path(name + ".json")};
    a.insert(a.end(), extra.begin(), extra.end());
    const Ran r = run(a);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  shot("plain", {});
  shot("keys", {"--keys", "top-right", "--pointer"});
  const auto plain = gpu::testing::read_png(path("plain.png"));
  const auto keys = gpu::testing::read_png(path("keys.png"));
  ASSERT_TRUE(plain && keys);
  // The frame is 640 × 400 pixels. The caps' half: the right half's changes lie in its top part;
  // the ripple around (200, 150) points = (400, 300) pixels.
  const Changed right = changed(*keys, *plain, 440, 640);
  ASSERT_GT(right.count, 0u) << "no keycap drawn";
  EXPECT_LT(right.y1, 200u) << "the caps sit at the top";
  const Changed ripple = changed(*keys, *plain, 330, 440);
  ASSERT_GT(ripple.count, 0u) << "no ripple drawn";
  EXPECT_LE(ripple.y0, 300u);
  EXPECT_GE(ripple.y1, 300u);
  EXPECT_EQ(changed(*keys, *plain, 0, 330).count, 0u) << "nothing at the left";
  json a = json::parse(read_whole_file(dir_ / "plain.json"));
  json b = json::parse(read_whole_file(dir_ / "keys.json"));
  EXPECT_EQ(a["elements"], b["elements"]);
}

// A virtual-desktop run with a script takes every output a headless run takes: ffprobe counts
// the video's frames (0.5 s at 60 fps: 30), the trace runs on the virtual clock with one line a
// frame, the tree describes the window at --at with the desk's windows, and the keystroke
// overlay draws into the snapshot.
TEST_F(Headless, ADesktopRunWritesEveryOutput) {
  const fs::path png = backdrop::backdrop_png(dir_);
  if (png.empty()) GTEST_SKIP() << "python3 is missing";
  const std::string script = write("desk.json", R"({
    "displays": [{"frame": [0, 0, 400, 300], "scale": 2, "primary": true}],
    "events": [{"t": 0.1, "key": "button"}, {"t": 0.2, "type": "key", "name": "a"}]})");
  const auto desk = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> a = {"--desktop", png.string(), "--script", script,   "--duration",
                                  "0.5",       "--at",       "0.25",     "--snap", path(name)};
    a.insert(a.end(), extra.begin(), extra.end());
    return run(a);
  };
  const Ran r =
      desk("snap.png", {"--trace", path("outputs/t.jsonl"), "--tree", path("outputs/tree.json"),
                        "--video", path("outputs/v.mp4"), "--keys", "--pointer"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("quon: wrote " + path("outputs/v.mp4") + " (30 frames at 60 fps)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(command_output("ffprobe -v error -count_frames -show_entries stream=nb_read_frames "
                           "-of csv=p=0 " +
                           shell_quoted(path("outputs/v.mp4"))),
            "30");

  std::istringstream trace(read_whole_file(dir_ / "outputs/t.jsonl"));
  std::string header;
  ASSERT_TRUE(std::getline(trace, header));
  EXPECT_EQ(json::parse(header)["clock"], "virtual");
  size_t frames = 0;
  for (std::string line; std::getline(trace, line);)
    frames += json::parse(line).contains("quality");
  EXPECT_EQ(frames, 30u);

  const json tree = json::parse(read_whole_file(dir_ / "outputs/tree.json"));
  EXPECT_EQ(tree["t"], 0.25);
  EXPECT_EQ(element(tree, "label")["text"], "Pressed 1");
  ASSERT_EQ(tree["windows"].size(), 1u);
  EXPECT_EQ(tree["windows"][0]["key"], "main");
  EXPECT_EQ(tree["windows"][0]["visible"], true);

  // The caps sit in the bottom-left corner by default: the same run with ripples only differs
  // there and nowhere in the top half.
  ASSERT_EQ(desk("plain.png", {"--pointer"}).status, 0);
  const auto with = gpu::testing::read_png(path("snap.png"));
  const auto without = gpu::testing::read_png(path("plain.png"));
  ASSERT_TRUE(with && without);
  const Changed caps = changed(*with, *without, 0, with->width);
  ASSERT_GT(caps.count, 0u);
  EXPECT_GT(caps.y0, with->height / 2);
  EXPECT_LT(caps.x1, with->width / 3);
}

// The desk hands a window the script's events whole: resize steps (routed to the window under
// the last press) resize it, and the desk's window list follows.
TEST_F(Headless, ADesktopWindowTakesTheScriptsResizeSteps) {
  const fs::path png = backdrop::backdrop_png(dir_);
  if (png.empty()) GTEST_SKIP() << "python3 is missing";
  const std::string script = write("resize.json", R"({
    "displays": [{"frame": [0, 0, 600, 400], "scale": 2, "primary": true}],
    "events": [{"t": 0.05, "key": "button"}, {"t": 0.1, "type": "resize", "dw": 100}]})");
  const Ran r = run({"--desktop", png.string(), "--script", script, "--duration", "0.6", "--at",
                     "0.55", "--tree", path("tree.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  const json tree = json::parse(read_whole_file(dir_ / "tree.json"));
  EXPECT_EQ(tree["viewport"], json::array({420.0, 200.0}));
  EXPECT_EQ(tree["windows"][0]["frame"][2], 420.0);
}

}  // namespace headless_test
}  // namespace quon::tooling::sample
