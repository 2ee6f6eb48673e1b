// Headless runs of the sample application as a process: what a run prints and writes with and
// without a script, when events land, the captured frames and their names, placement, the
// traffic-light report, a tap by key against a golden frame, the keystroke overlay, and the
// same outputs from a virtual-desktop run; and the playground's browser: its golden, drags of the
// sidebar's edge, snapshots cropped to the stage or an element on it, keycaps over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/sample/tests/backdrop.h"
#include "apps/sample/tests/sample_runs.h"
#include "base/testing/command_output.h"
#include "base/testing/program_run.h"
#include "quon/gpu/testing/png.h"

namespace quon::tooling::sample {
namespace headless_test {

namespace fs = std::filesystem;
using base::testing::command_output;
using base::testing::Ran;
using base::testing::read_whole_file;
using base::testing::shell_quoted;
using nlohmann::json;

class Headless : public sample_runs::SampleRun {};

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

// A half-second run's recordings: it names its video of 30 frames (0.5 s at 60 fps), which
// ffprobe counts, and its trace runs on the virtual clock with one line a frame.
void expect_half_second_recorded(const Ran& r, const std::string& video,
                                 const std::string& trace_file) {
  EXPECT_NE(r.err.find("quon: wrote " + video + " (30 frames at 60 fps)\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(command_output("ffprobe -v error -count_frames -show_entries stream=nb_read_frames "
                           "-of csv=p=0 " +
                           shell_quoted(video)),
            "30");
  std::istringstream trace(read_whole_file(trace_file));
  std::string header;
  ASSERT_TRUE(std::getline(trace, header));
  EXPECT_EQ(json::parse(header)["clock"], "virtual");
  size_t frames = 0;
  for (std::string line; std::getline(trace, line);)
    frames += json::parse(line).contains("quality");
  EXPECT_EQ(frames, 30u);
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
// clock with one line a frame, and the motion gate's report: the label's words swapped.
TEST_F(Headless, AVideoATraceAndTheMotionGateReport) {
  const std::string script = write("tap.json", R"([{"t": 0.1, "key": "button"}])");
  const Ran r = run_gated(path("gate.txt"), {"--script", script, "--duration", "0.5", "--video",
                                             path("v.mp4"), "--trace", path("t.jsonl")});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_half_second_recorded(r, path("v.mp4"), path("t.jsonl"));
  // The tap swaps the label's words in one frame, the one fault the gate finds.
  EXPECT_EQ(read_whole_file(dir_ / "gate.txt"),
            "text-swap        line/label                                   @11   \"Ready\" → "
            "\"Pressed 1\" in one frame\n");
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

// A run draws only the frames it reads. Over a tap (the label changes, the button moves), a key
// and a press (the overlay's cap and ripple come and fade), the frames of a run that dumps every
// seventh frame, and the snapshot of a run that reads nothing else, equal those frames of a run
// that dumps them all: in the window and on the virtual desktop.
TEST_F(Headless, AFrameReadIsTheSameWhicheverFramesBeforeItWereDrawn) {
  const std::string script = write("taps.json", R"({
    "displays": [{"frame": [0, 0, 400, 300], "scale": 2, "primary": true}],
    "events": [{"t": 0.1, "key": "button"}, {"t": 0.2, "type": "key", "name": "a"},
               {"t": 0.3, "x": 150, "y": 100}]})");
  const fs::path png = backdrop::backdrop_png(dir_);
  for (const bool desktop : {false, true}) {
    if (desktop && png.empty()) GTEST_SKIP() << "python3 is missing";
    const auto frames = [&](const std::string& name, std::vector<std::string> extra) {
      std::vector<std::string> a = {"--script", script, "--duration", "0.6", "--keys", "--pointer"};
      if (desktop) a.insert(a.end(), {"--desktop", png.string()});
      a.insert(a.end(), extra.begin(), extra.end());
      const Ran r = run(a);
      EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    };
    frames("all", {"--out", path("all")});
    frames("some", {"--out", path("some"), "--every", "7"});
    frames("snap", {"--at", "0.35", "--snap", path("snap.png")});
    const auto same = [&](const std::string& a, const std::string& b) {
      const auto x = gpu::testing::read_png(path(a)), y = gpu::testing::read_png(path(b));
      ASSERT_TRUE(x && y) << a << ", " << b;
      EXPECT_TRUE(x->width == y->width && x->height == y->height && x->rgba == y->rgba)
          << a << " differs from " << b << (desktop ? " on the desktop" : "");
    };
    ASSERT_EQ(files_in(dir_ / "all").size(), 36u);
    ASSERT_EQ(files_in(dir_ / "some").size(), 6u);
    for (const std::string& f : files_in(dir_ / "some"))
      same("some/" + f, "all/" + f);
    same("snap.png", "all/frame_0021.png");
    // The frames do change over the run: the tap, the cap and the ripple are in them.
    EXPECT_NE(read_whole_file(dir_ / "all/frame_0000.png"),
              read_whole_file(dir_ / "all/frame_0021.png"));
    for (const char* d : {"all", "some"})
      fs::remove_all(dir_ / d);
  }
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
      gpu::testing::read_png(VORLANE_SOURCE_DIR "/apps/sample/tests/goldens/tapped.png");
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
  expect_half_second_recorded(r, path("outputs/v.mp4"), path("outputs/t.jsonl"));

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

// Runs of the sample's playground, in a window wide enough for its three columns: 720 × 360
// points holds the 200-point sidebar, the 264-point side column and a 254-point stage.
std::vector<std::string> playground_run(std::vector<std::string> extra) {
  std::vector<std::string> a = {"--playground", "--size", "720x360"};
  a.insert(a.begin() + 1, extra.begin(), extra.end());
  return a;
}

float rect_of(const json& tree, const std::string& key, size_t i) {
  const json e = element(tree, key);
  return e.contains("rect") ? e["rect"][i].get<float>() : -1;
}

// The open browser at scale 1 in the light theme, against a committed golden (the software
// renderer is exact: no tolerance). The tree places the columns at the default widths.
TEST_F(Headless, TheOpenBrowserMatchesItsGolden) {
  const Ran r = run(playground_run({"--whole-window", "--scale", "1", "--theme", "light", "--snap",
                                    path("open.png"), "--tree", path("open.json")}));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto snap = gpu::testing::read_png(path("open.png"));
  const auto golden =
      gpu::testing::read_png(VORLANE_SOURCE_DIR "/apps/sample/tests/goldens/playground_open.png");
  ASSERT_TRUE(snap && golden);
  ASSERT_EQ(snap->width, 720u);
  ASSERT_EQ(snap->height, 360u);
  ASSERT_EQ(golden->width, 720u);
  ASSERT_EQ(golden->height, 360u);
  size_t differing = 0;
  for (size_t i = 0; i < snap->rgba.size(); ++i)
    differing += snap->rgba[i] != golden->rgba[i];
  EXPECT_EQ(differing, 0u);
  const json tree = json::parse(read_whole_file(dir_ / "open.json"));
  EXPECT_EQ(rect_of(tree, "playground-list", 2), 200);
  EXPECT_EQ(rect_of(tree, "playground-side", 0), 720 - 264);
  EXPECT_EQ(rect_of(tree, "playground-side", 2), 264);
  EXPECT_EQ(rect_of(tree, "playground-stage-1", 2), 720 - 200 - 264 - 2);
  // The first entry is selected with the focus nowhere: the accent (#007aff) at alpha 0.2.
  EXPECT_EQ(element(tree, "playground-item-0")["fill"], "#007aff33");
  EXPECT_EQ(element(tree, "playground-item-1")["fill"], "#00000000");
}

// The column edges' handles, dragged by a script: +40 on the sidebar's edge widens the sidebar
// to 240, −40 on the side column's edge widens that column to 304, and a double press puts back
// the defaults (200, 264); Escape during a drag restores the width it started from. A headless
// run never writes the stored widths, so the prefs folder stays empty throughout.
TEST_F(Headless, ScriptedDragsOfTheColumnEdgesResizeTheColumns) {
  struct Widths {
    const char* at;  // a mark
    float sidebar, side;
  };
  const struct {
    const char* name;
    const char* events;
    std::vector<Widths> widths;
  } cases[] = {
      {"drag, double press",
       R"([{"t": 0.1, "type": "drag", "key": "playground-sidebar-edge", "dx": 40},
           {"t": 1.5, "type": "mark", "name": "dragged"},
           {"t": 1.5, "type": "double-click", "key": "playground-sidebar-edge"},
           {"t": 3, "type": "mark", "name": "end"}])",
       {{"mark:dragged", 240, 264}, {"mark:end", 200, 264}}},
      {"side column",
       R"([{"t": 0.1, "type": "drag", "key": "playground-side-edge", "dx": -40},
           {"t": 1.5, "type": "mark", "name": "dragged"},
           {"t": 1.5, "type": "double-click", "key": "playground-side-edge"},
           {"t": 3, "type": "mark", "name": "end"}])",
       {{"mark:dragged", 200, 304}, {"mark:end", 200, 264}}},
      {"cancelled",
       R"([{"t": 0.1, "type": "down", "key": "playground-sidebar-edge"},
           {"t": 0.2, "type": "move", "x": 240.5, "y": 180},
           {"t": 0.3, "type": "move", "x": 230.5, "y": 180},
           {"t": 1.3, "type": "mark", "name": "held"},
           {"t": 1.4, "type": "key", "name": "Escape"},
           {"t": 1.5, "type": "up"},
           {"t": 3, "type": "mark", "name": "end"}])",
       {{"mark:held", 230, 264}, {"mark:end", 200, 264}}},
      // The sidebar stops where the stage would go under its 200 points: 720 − 264 − 200 − 2.
      {"clamped",
       R"([{"t": 0.1, "type": "drag", "key": "playground-sidebar-edge", "dx": 120},
           {"t": 1.5, "type": "mark", "name": "end"}])",
       {{"mark:end", 254, 264}}},
  };
  for (const auto& c : cases) {
    const std::string script = write("drag.json", c.events);
    for (const Widths& w : c.widths) {
      std::string cmd =
          "QUON_PREFS_DIR=" + shell_quoted(path("prefs")) + " " + shell_quoted(QUON_SAMPLE);
      for (const std::string& a :
           playground_run({"--script", script, "--at", w.at, "--tree", path("tree.json")}))
        cmd += " " + shell_quoted(a);
      cmd += " >/dev/null 2>" + shell_quoted(path("err.txt"));
      ASSERT_EQ(std::system(cmd.c_str()), 0) << c.name << ": " << read_whole_file(dir_ / "err.txt");
      const json tree = json::parse(read_whole_file(dir_ / "tree.json"));
      EXPECT_EQ(rect_of(tree, "playground-list", 2), w.sidebar) << c.name << " at " << w.at;
      EXPECT_EQ(rect_of(tree, "playground-side", 2), w.side) << c.name << " at " << w.at;
      EXPECT_EQ(rect_of(tree, "playground-stage-1", 2), 720 - w.sidebar - w.side - 2) << c.name;
      // Each handle straddles its divider: 3 points to its left, 3 to its right.
      EXPECT_EQ(rect_of(tree, "playground-sidebar-edge", 0), w.sidebar - 3) << c.name;
      EXPECT_EQ(rect_of(tree, "playground-side-edge", 0), 720 - w.side - 4) << c.name;
    }
    EXPECT_TRUE(files_in(dir_ / "prefs").empty()) << c.name;
  }
}

// Scripted runs of the playground's keys, with the tree at each of the script's marks.
class HeadlessPlayground : public Headless {
 protected:
  std::map<std::string, json> trees_at_marks(const std::string& script,
                                             const std::vector<std::string>& marks,
                                             std::vector<std::string> extra = {}) const {
    std::map<std::string, json> out;
    for (const std::string& mark : marks) {
      std::vector<std::string> args = {"--script",     script,   "--at",
                                       "mark:" + mark, "--tree", path("tree.json")};
      args.insert(args.begin(), extra.begin(), extra.end());
      const Ran r = run(playground_run(args));
      EXPECT_EQ(r.status, 0) << mark << ": " << r.err;
      out[mark] = json::parse(read_whole_file(dir_ / "tree.json"));
    }
    return out;
  }
};

bool focused(const json& tree, const std::string& key) {
  return element(tree, key).value("focused", false);
}

// In the tree and not on its way out.
bool shown(const json& tree, const std::string& key) {
  const json e = element(tree, key);
  return !e.is_null() && !e.value("exiting", false);
}

// The sample's rows are [Scenes] pressed dark [Forms] Button: "/" focuses the filter, "but"
// leaves Button's row alone, Down shows it and leaves the field, and of two Escapes in the field
// the first empties it and the second leaves it.
TEST_F(HeadlessPlayground, ThePlaygroundsFilterTakesItsKeysFromAScript) {
  const std::string script = write("filter.json", R"([
      {"t": 0.1, "type": "key", "name": "/"},
      {"t": 0.2, "type": "type", "text": "but"},
      {"t": 0.45, "type": "mark", "name": "typed"},
      {"t": 0.5, "type": "key", "name": "Down"},
      {"t": 0.75, "type": "mark", "name": "down"},
      {"t": 0.8, "type": "key", "name": "/"},
      {"t": 0.9, "type": "key", "name": "Escape"},
      {"t": 1.05, "type": "mark", "name": "emptied"},
      {"t": 1.1, "type": "key", "name": "Escape"},
      {"t": 1.25, "type": "mark", "name": "left"}])");
  std::map<std::string, json> at = trees_at_marks(script, {"typed", "down", "emptied", "left"});
  const json& typed = at["typed"];
  EXPECT_TRUE(focused(typed, "playground-filter"));
  EXPECT_EQ(element(typed, "playground-filter").value("text", ""), "but");
  EXPECT_TRUE(shown(typed, "playground-item-2"));
  EXPECT_FALSE(shown(typed, "playground-item-0")) << "pressed is filtered out";
  EXPECT_FALSE(shown(typed, "playground-item-1")) << "dark is filtered out";
  EXPECT_FALSE(shown(typed, "story-button")) << "nothing shown yet";

  const json& down = at["down"];
  EXPECT_FALSE(focused(down, "playground-filter"));
  EXPECT_TRUE(shown(down, "story-button")) << "the first match is on the stage";
  EXPECT_EQ(element(down, "playground-filter").value("text", ""), "but");

  const json& emptied = at["emptied"];
  EXPECT_TRUE(focused(emptied, "playground-filter")) << "the first Escape keeps the field";
  EXPECT_EQ(element(emptied, "playground-filter").value("text", "?"), "");
  EXPECT_TRUE(shown(emptied, "playground-item-0")) << "every row back";

  const json& left = at["left"];
  EXPECT_FALSE(focused(left, "playground-filter"));
  EXPECT_TRUE(shown(left, "playground")) << "still open";
}

// On Button's story the side column's stops are its two variant rows and the Replay row: Tab
// enters at the first, Down from the last wraps to it (scrolled into the column), Escape goes
// back to the list, Shift+Tab hands the keys to the story and Escape takes them back.
TEST_F(HeadlessPlayground, TheSideColumnAndTheStageTakeTurnsWithTheListFromAScript) {
  const std::string script = write("side.json", R"([
      {"t": 0.1, "type": "key", "name": "Tab"},
      {"t": 0.2, "type": "key", "name": "Down"},
      {"t": 0.3, "type": "key", "name": "Down"},
      {"t": 0.35, "type": "mark", "name": "last"},
      {"t": 0.4, "type": "key", "name": "Down"},
      {"t": 0.55, "type": "mark", "name": "wrapped"},
      {"t": 0.6, "type": "key", "name": "Escape"},
      {"t": 0.7, "type": "key", "name": "Tab", "shift": true},
      {"t": 0.85, "type": "mark", "name": "stage"},
      {"t": 0.9, "type": "key", "name": "Escape"},
      {"t": 1.05, "type": "mark", "name": "list"}])");
  std::map<std::string, json> at =
      trees_at_marks(script, {"last", "wrapped", "stage", "list"}, {"Forms/Button"});
  const std::string nbsp = "\u00a0";
  EXPECT_TRUE(focused(at["last"], "playground-trigger-r"));

  const json& wrapped = at["wrapped"];
  EXPECT_TRUE(focused(wrapped, "playground-variant-0"));
  EXPECT_FALSE(focused(wrapped, "playground-trigger-r"));
  const json side = element(wrapped, "playground-side")["rect"];
  const json row = element(wrapped, "playground-variant-0")["rect"];
  ASSERT_TRUE(side.is_array() && row.is_array());
  EXPECT_GE(row[0].get<double>(), side[0].get<double>());
  EXPECT_GE(row[1].get<double>(), side[1].get<double>());
  EXPECT_LE(row[0].get<double>() + row[2].get<double>(),
            side[0].get<double>() + side[2].get<double>());
  EXPECT_LE(row[1].get<double>() + row[3].get<double>(),
            side[1].get<double>() + side[3].get<double>());
  EXPECT_TRUE(
      element(wrapped, "playground-hint").value("text", "").starts_with("↑↓" + nbsp + "controls"));

  const json& stage = at["stage"];
  EXPECT_EQ(element(stage, "playground-hint").value("text", ""),
            "Keys go to the story" + nbsp + "· Esc" + nbsp + "stories");
  EXPECT_TRUE(shown(stage, "playground-stage-ring"));
  EXPECT_FALSE(focused(stage, "playground-variant-0"));

  const json& list = at["list"];
  EXPECT_TRUE(
      element(list, "playground-hint").value("text", "").starts_with("↑↓" + nbsp + "stories"));
  EXPECT_FALSE(shown(list, "playground-stage-ring"));
  EXPECT_TRUE(shown(list, "playground")) << "Escape from the stage keeps it open";
}

// Every show or replay draws a new stage, keyed by its generation (the first is 1): a held "r"
// replays once however often it repeats; two presses replay twice.
TEST_F(HeadlessPlayground, AHeldReplayKeyReplaysOnce) {
  const struct {
    const char* name;
    const char* events;
    const char* stage;
  } cases[] = {
      {"held", R"([{"t": 0.1, "type": "key", "name": "r"},
                   {"t": 0.15, "type": "key", "name": "r", "repeat": true},
                   {"t": 0.2, "type": "key", "name": "r", "repeat": true},
                   {"t": 0.25, "type": "key", "name": "r", "repeat": true},
                   {"t": 0.5, "type": "mark", "name": "end"}])",
       "playground-stage-2"},
      {"pressed twice", R"([{"t": 0.1, "type": "key", "name": "r"},
                            {"t": 0.2, "type": "key", "name": "r"},
                            {"t": 0.5, "type": "mark", "name": "end"}])",
       "playground-stage-3"},
  };
  for (const auto& c : cases) {
    const std::string script = write("replay.json", c.events);
    const json tree = trees_at_marks(script, {"end"}, {"Forms/Button"})["end"];
    EXPECT_TRUE(shown(tree, c.stage)) << c.name;
    for (const char* other :
         {"playground-stage-1", "playground-stage-2", "playground-stage-3", "playground-stage-4"})
      if (std::string_view(other) != c.stage) {
        EXPECT_FALSE(shown(tree, other)) << c.name << ": " << other;
      }
  }
}

// 0.2, 0.4 and 0.9 are linear values: their sRGB bytes by the sRGB transfer function.
uint8_t srgb_byte(double linear) {
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return uint8_t(std::lround(v * 255));
}

// --snap with --playground takes only the stage (254 × 360 points at scale 2); --crop KEY an
// element on it, here the scene's 120 × 32 button in its fill; a key off the stage needs
// --whole-window.
TEST_F(Headless, ASnapshotOfThePlaygroundCropsToTheStageOrAnElementOnIt) {
  const Ran stage = run(playground_run({"--snap", path("stage.png")}));
  ASSERT_EQ(stage.status, 0) << stage.err;
  const auto s = gpu::testing::read_png(path("stage.png"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width, 254u * 2);
  EXPECT_EQ(s->height, 360u * 2);

  const Ran button = run(playground_run({"--snap", path("button.png"), "--crop", "button"}));
  ASSERT_EQ(button.status, 0) << button.err;
  const auto b = gpu::testing::read_png(path("button.png"));
  ASSERT_TRUE(b);
  ASSERT_EQ(b->width, 240u);
  ASSERT_EQ(b->height, 64u);
  const std::vector<uint8_t> fill = {srgb_byte(0.2), srgb_byte(0.4), srgb_byte(0.9), 255};
  size_t other = 0;
  for (size_t i = 0; i < b->rgba.size(); i += 4)
    other += !std::equal(fill.begin(), fill.end(), b->rgba.begin() + i);
  EXPECT_EQ(other, 0u);

  const Ran off = run(playground_run({"--snap", path("hint.png"), "--crop", "playground-hint"}));
  EXPECT_EQ(off.status, 2);
  EXPECT_EQ(off.err,
            "--crop playground-hint: no element on the playground's stage has that key or path; "
            "--whole-window searches the whole window\n");
  EXPECT_FALSE(fs::exists(dir_ / "hint.png"));
  const Ran whole = run(playground_run({"--whole-window", "--snap", path("hint.png"), "--crop",
                                        "playground-hint", "--tree", path("tree.json")}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto h = gpu::testing::read_png(path("hint.png"));
  const json tree = json::parse(read_whole_file(dir_ / "tree.json"));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->width, uint32_t(std::lround(rect_of(tree, "playground-hint", 2) * 2)));
  EXPECT_EQ(h->height, uint32_t(std::lround(rect_of(tree, "playground-hint", 3) * 2)));
}

// --keys over a playground run: the cap of a scripted key sits in the chosen corner and nowhere
// else, and takes the tone of the root's fill. The caps' fills are near black (0.0106) or near
// white (0.9703) at alpha 0.96, so the commonest changed pixel is below 64 or above 200 in every
// channel whatever the blending; the tree never shows the caps.
TEST_F(Headless, KeycapsOverThePlaygroundTakeTheCornerAndTheRootsTone) {
  const std::string script = write("script.json", R"([{"t": 0.1, "type": "key", "name": "a"}])");
  const struct {
    const char* theme;
    const char* corner;
    bool left, top, dark;
  } cases[] = {{"light", "top-left", true, true, false},
               {"dark", "bottom-right", false, false, true}};
  for (const auto& c : cases) {
    const auto shot = [&](const std::string& name, std::vector<std::string> extra) {
      std::vector<std::string> a = {"--whole-window",
                                    "--theme",
                                    c.theme,
                                    "--script",
                                    script,
                                    "--at",
                                    "0.15",
                                    "--snap",
                                    path(name + ".png"),
                                    "--tree",
                                    path(name + ".json")};
      a.insert(a.end(), extra.begin(), extra.end());
      const Ran r = run(playground_run(a));
      EXPECT_EQ(r.status, 0) << r.err;
    };
    shot("plain", {});
    shot("keys", {"--keys", c.corner});
    const auto plain = gpu::testing::read_png(path("plain.png"));
    const auto keys = gpu::testing::read_png(path("keys.png"));
    ASSERT_TRUE(plain && keys);
    const Changed caps = changed(*keys, *plain, 0, keys->width);
    ASSERT_GT(caps.count, 0u) << c.theme << ": no keycap drawn";
    // Within the chosen quarter of the 1440 × 720 frame.
    if (c.left)
      EXPECT_LT(caps.x1, keys->width / 4) << c.theme;
    else
      EXPECT_GT(caps.x0, keys->width * 3 / 4) << c.theme;
    if (c.top)
      EXPECT_LT(caps.y1, keys->height / 2) << c.theme;
    else
      EXPECT_GT(caps.y0, keys->height / 2) << c.theme;
    std::map<std::array<uint8_t, 3>, size_t> tones;
    for (uint32_t y = caps.y0; y <= caps.y1; ++y)
      for (uint32_t x = caps.x0; x <= caps.x1; ++x) {
        const size_t i = (size_t(y) * keys->width + x) * 4;
        if (std::equal(keys->rgba.begin() + i, keys->rgba.begin() + i + 4, plain->rgba.begin() + i))
          continue;
        ++tones[{keys->rgba[i], keys->rgba[i + 1], keys->rgba[i + 2]}];
      }
    const auto commonest = std::ranges::max_element(
        tones, [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const uint8_t v : commonest->first)
      if (c.dark)
        EXPECT_LT(v, 64) << c.theme;
      else
        EXPECT_GT(v, 200) << c.theme;
    EXPECT_EQ(json::parse(read_whole_file(dir_ / "plain.json"))["elements"],
              json::parse(read_whole_file(dir_ / "keys.json"))["elements"])
        << c.theme;
  }
}

// The stage-size pop-up answered by the script: picking "1" shows the stage at the sample's
// first size, "Card" (160 × 120 points), centred in the 254 × 360 stage area at x 201, and
// framed by a 1-point outline just outside it in the stage theme's rule, black at alpha 0.13,
// which the renderer blends in linear light: each channel of the area's fill, decoded from sRGB,
// times 0.87, encoded again, within 1 for the 8-bit rounding. A cancelled pop-up keeps the stage
// at the window's size and unframed.
TEST_F(Headless, APickFromTheStageSizePopupSizesAndFramesTheStage) {
  const auto decode = [](uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const struct {
    const char* answer;
    float x, y, w, h;
    bool framed;
  } cases[] = {{R"("type": "menu-pick", "id": "1")", 248, 120, 160, 120, true},
               {R"("type": "menu-cancel")", 201, 0, 254, 360, false}};
  for (const auto& c : cases) {
    const std::string script =
        write("size.json", std::string(R"([{"t": 0.1, "type": "tap", "key": "playground-size"},
                                            {"t": 0.3, )") +
                               c.answer + R"(}, {"t": 1.5, "type": "mark", "name": "end"}])");
    const Ran r = run(playground_run({"--whole-window", "--scale", "1", "--theme", "light",
                                      "--script", script, "--at", "mark:end", "--snap",
                                      path("size.png"), "--tree", path("tree.json")}));
    ASSERT_EQ(r.status, 0) << c.answer << ": " << r.err;
    const json tree = json::parse(read_whole_file(dir_ / "tree.json"));
    EXPECT_EQ(element(tree, "playground-stage-1")["rect"], json::array({c.x, c.y, c.w, c.h}))
        << c.answer;
    if (!c.framed) continue;
    const auto snap = gpu::testing::read_png(path("size.png"));
    ASSERT_TRUE(snap);
    const auto at = [&](uint32_t x, uint32_t y) {
      const size_t i = (size_t(y) * snap->width + x) * 4;
      return std::array<uint8_t, 3>{snap->rgba[i], snap->rgba[i + 1], snap->rgba[i + 2]};
    };
    const std::array<uint8_t, 3> area = at(230, 200);
    std::array<int, 3> ring{};
    for (size_t k = 0; k < 3; ++k)
      ring[k] = srgb_byte(decode(area[k]) * 0.87);
    // One pixel of each side of the outline: left, right, top, bottom.
    const std::pair<uint32_t, uint32_t> sides[] = {{247, 200}, {408, 200}, {300, 119}, {300, 240}};
    for (const auto& [x, y] : sides)
      for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(at(x, y)[k], ring[k], 1) << x << ", " << y;
    // Outside the outline, the area's own fill.
    EXPECT_EQ(at(246, 200), area);
    EXPECT_EQ(at(300, 118), area);
  }
}

}  // namespace headless_test
}  // namespace quon::tooling::sample
