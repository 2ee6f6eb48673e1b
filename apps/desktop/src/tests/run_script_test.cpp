// `scripts/run` with the executable of this build and no display of its own: it starts a
// private Xvfb, the windows open there, the sentence is pasted as before, and the screenshots
// beside the report show the main window and, while recording, the heads-up display.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "apps/desktop/platform/tests/child_process.h"
#include "base/file.h"
#include "base/testing/temp_dir.h"
#include "quon/gpu/testing/png.h"
#include "quon/window/tests/xvfb.h"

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

TEST(RunScript, UnderAPrivateXvfbTheSentenceIsPastedAndTheScreenshotsShowTheWindows) {
  for (const char* tool : {"Xvfb", "xwd", "xwininfo", "convert", "espeak-ng", "sox"})
    if (!xvfb_testing::find_program(tool)) GTEST_SKIP() << tool << " is not installed";
  base::testing::TempDir dir("vorlane-run-script-");
  const fs::path run_dir = dir.path() / "run";
  const std::string script = std::string(VORLANE_SOURCE_DIR) + "/scripts/run";
  platform_test::ChildProcess child(
      {"/usr/bin/env", "-u", "DISPLAY", "/bin/sh", "-c", "exec \"$0\" 2>&1", script},
      {{"VORLANE_EXECUTABLE", VORLANE_EXECUTABLE},
       {"VORLANE_RUN_DIR", run_dir.string()},
       {"TMPDIR", dir.path().string()}});
  ASSERT_TRUE(child.started());
  child.close_stdin();
  std::string output;
  while (auto line = child.read_line(120s))
    output += *line + "\n";
  ASSERT_EQ(child.wait(), 0) << output;
  EXPECT_NE(output.find("[vorlane] focused app received: hello world, it costs 10."),
            std::string::npos)
      << output;
  auto report = base::read_file(run_dir / "report.txt");
  ASSERT_TRUE(report);
  EXPECT_NE(report->find("hello world, it costs 10."), std::string::npos);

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

}  // namespace run_script_test
}  // namespace vorlane::app
