// `scripts/run` with the executable of this build and no display of its own: it starts a
// private Xvfb and the windows open there. With the real model (VORLANE_REAL_MODEL_DIR) the
// spoken sentence is pasted without a word wrong and the screenshots beside the report show the
// main window and, while recording, the heads-up display; its exit status tells a wrong paste
// from a run that could not start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "apps/desktop/platform/tests/child_process.h"
#include "base/file.h"
#include "base/testing/skip_unless_ci.h"
#include "base/testing/temp_dir.h"
#include "quon/gpu/testing/png.h"
#include "quon/window/testing/xvfb.h"

namespace vorlane::app {
namespace run_script_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quon::gpu::testing::Image;

// Pixels that are not the bare black root window, outside the rectangle given.
size_t lit_outside(const Image& image, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  size_t n = 0;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      if (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h) continue;
      const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
      n += p[0] > 8 || p[1] > 8 || p[2] > 8;
    }
  return n;
}

// Bright pixels (every channel above 100) inside the rectangle given.
size_t bright_inside(const Image& image, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  size_t n = 0;
  for (uint32_t y = y0; y < y0 + h && y < image.height; ++y)
    for (uint32_t x = x0; x < x0 + w && x < image.width; ++x) {
      const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
      n += p[0] > 100 && p[1] > 100 && p[2] > 100;
    }
  return n;
}

// The variable's value, or none when it is unset or empty.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

struct Ran {
  int status = -1;
  std::string output;  // standard output and error, interleaved
};

// The script with this build's executable, its run folder in `dir`.
Ran run_script(const fs::path& dir, std::map<std::string, std::string> env_changes) {
  env_changes.insert({{"VORLANE_EXECUTABLE", VORLANE_EXECUTABLE},
                      {"VORLANE_RUN_DIR", (dir / "run").string()},
                      {"TMPDIR", dir.string()}});
  const std::string script = std::string(VORLANE_SOURCE_DIR) + "/scripts/run";
  platform_test::ChildProcess child(
      {"/usr/bin/env", "-u", "DISPLAY", "/bin/sh", "-c", "exec \"$0\" 2>&1", script}, env_changes);
  Ran ran;
  if (!child.started()) return ran;
  child.close_stdin();
  while (auto line = child.read_line(120s))
    ran.output += *line + "\n";
  ran.status = child.wait();
  return ran;
}

// Runs that need what scripts/test prepares: skipped without it, failed under CI.
constexpr const char* kPrepared =
    "scripts/test prepares the real model (VORLANE_REAL_MODEL_DIR, from scripts/model) and the "
    "tools' Python (VORLANE_TOOLS_PYTHON, from scripts/python-env)";

TEST(RunScript, UnderAPrivateXvfbTheSentenceIsPastedAndTheScreenshotsShowTheWindows) {
  for (const char* tool : {"Xvfb", "xwd", "xwininfo", "convert", "espeak-ng", "sox"})
    if (!quon::window::testing::find_program(tool)) GTEST_SKIP() << tool << " is not installed";
  if (!env("VORLANE_REAL_MODEL_DIR") || !env("VORLANE_TOOLS_PYTHON")) {
    VORLANE_SKIP_UNLESS_CI(kPrepared);
  }
  base::testing::TempDir dir("vorlane-run-script-");
  const fs::path run_dir = dir.path() / "run";
  const Ran ran = run_script(dir.path(), {});
  const std::string& output = ran.output;
  ASSERT_EQ(ran.status, 0) << output;
  // The script judges the paste against the sentence it spoke: no word wrong.
  EXPECT_NE(output.find("[vorlane] spoken: "), std::string::npos) << output;
  EXPECT_NE(output.find("[vorlane] word error rate: 0.00 (0 of "), std::string::npos) << output;
  auto report = base::read_file(run_dir / "report.txt");
  ASSERT_TRUE(report);
  EXPECT_NE(report->find("[vorlane] focused app received: "), std::string::npos);
  EXPECT_NE(report->find("[vorlane] word error rate: 0.00 (0 of "), std::string::npos);

  const fs::path shots = run_dir / "screenshots";
  auto window = quon::gpu::testing::read_png((shots / "window.png").string());
  auto recording = quon::gpu::testing::read_png((shots / "recording.png").string());
  auto home = quon::gpu::testing::read_png((shots / "home.png").string());
  ASSERT_TRUE(window && recording && home) << output;
  ASSERT_EQ(window->width, 1280u);
  ASSERT_EQ(window->height, 1024u);
  // The main window sits at 128, 128 (the X server's default placement), 1024 by 768: nothing
  // else is on screen before the press.
  EXPECT_EQ(lit_outside(*window, 128, 128, 1024, 768), 0u);
  // The heads-up display, 200 by 120, centred 234 points above the bottom of the 1280 by 1024
  // screen (540, 790), over the window's dark page: its pill's light icons show only while
  // recording.
  EXPECT_EQ(bright_inside(*window, 540, 790, 200, 120), 0u);
  EXPECT_GT(bright_inside(*recording, 540, 790, 200, 120), 20u);
  // The home page gained its first transcript: the screen changed inside the window.
  EXPECT_GT(lit_outside(*home, 0, 0, 0, 0), 0u);
  size_t changed = 0;
  for (size_t i = 0; i < home->rgba.size(); ++i)
    changed += home->rgba[i] != window->rgba[i];
  EXPECT_GT(changed, 1000u);
}

// The stand-in model answers "hello world, it costs 10." whatever was said: none of the spoken
// sentence's nine words comes out ("We need 12 chairs for the meeting on Friday."), so all nine
// are wrong and the run ends with 2. A model folder without the model's files stops the run
// before vorlane starts, with 1.
TEST(RunScript, AWrongPasteEndsWithTwoAndARunThatCannotStartWithOne) {
  for (const char* tool : {"espeak-ng", "sox"})
    if (!quon::window::testing::find_program(tool)) GTEST_SKIP() << tool << " is not installed";
  if (!env("VORLANE_TOOLS_PYTHON")) {
    VORLANE_SKIP_UNLESS_CI(kPrepared);
  }
  base::testing::TempDir dir("vorlane-run-status-");
  fs::create_directories(dir.path() / "empty");
  const struct {
    fs::path model;
    int status;
    std::string line;
  } cases[] = {
      {fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal", 2,
       "[vorlane] word error rate: 1.00 (9 of 9 words)"},
      {dir.path() / "empty", 1,
       "run: the model folder '" + (dir.path() / "empty").string() +
           "' has no encoder-model.int8.onnx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const Ran ran = run_script(dir.path(), {{"VORLANE_REAL_MODEL_DIR", c.model.string()}});
    EXPECT_EQ(ran.status, c.status) << ran.output;
    EXPECT_NE(ran.output.find(c.line + "\n"), std::string::npos) << ran.output;
  }
}

}  // namespace run_script_test
}  // namespace vorlane::app
