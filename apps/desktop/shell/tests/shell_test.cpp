// The shell's controls: what a snapshot changes, and the platform helpers.
#include "apps/desktop/shell/shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/desktop/shell/platform.h"
#include "apps/desktop/shell/tests/backend_double.h"
#include "base/testing/log_capture.h"

namespace vorlane::shell {
namespace shell_test {

using ::testing::ElementsAre;

struct Recorder {
  std::vector<std::string> lines;
};

class RecordingHud final : public HudControl {
 public:
  explicit RecordingHud(Recorder& r) : r_(r) {}
  void sync(bool recording, bool busy, bool show) override {
    r_.lines.push_back(fmt::format("sync {} {} {}", recording, busy, show));
  }
  void set_level(float) override {}

 private:
  Recorder& r_;
};

class RecordingTray final : public TrayControl {
 public:
  explicit RecordingTray(Recorder& r) : r_(r) {}
  void show_style(const std::string& style) override { r_.lines.push_back("menu " + style); }

 private:
  Recorder& r_;
};

TEST(Shell, TheMenuIsRebuiltOnlyWhenTheStylesBytesChange) {
  Recorder r;
  Shell shell;
  shell.hud = std::make_unique<RecordingHud>(r);
  shell.set_tray(std::make_shared<RecordingTray>(r), nullptr, "fast");
  api::EngineSnapshot s = testing::styled("fast");
  s.is_recording = true;
  s.keep_in_dock_on_close = false;
  shell.on_snapshot(s);
  EXPECT_FALSE(shell.keep_in_dock);
  s.is_recording = false;
  s.is_processing = true;
  s.prompt_mode = "formal";
  shell.on_snapshot(s);
  shell.on_snapshot(s);
  s.prompt_mode = "Formal";  // not the same bytes
  s.show_dictation_indicator = false;
  shell.on_snapshot(s);
  EXPECT_THAT(r.lines, ElementsAre("sync true false true", "sync false true true", "menu formal",
                                   "sync false true true", "sync false true false", "menu Formal"));
  EXPECT_EQ(shell.style, "Formal");
}

TEST(Shell, AnEmptyShellTakesSnapshotsWithoutControls) {
  Shell shell;
  api::EngineSnapshot s = testing::styled("yoda");
  shell.on_snapshot(s);
  EXPECT_FALSE(shell.style);  // nothing shown, nothing remembered
  EXPECT_TRUE(shell.keep_in_dock);
}

// The figures were computed apart from this code, in Python: OKLCH(0.14, 0.004, 240) through
// the published OKLab-to-linear-sRGB matrices and the sRGB transfer curve, rounded to 8 bits.
TEST(Platform, TheDarkBackgroundIsTheOklchColourIn8BitSrgb) {
  EXPECT_EQ(platform::dark_background(), std::make_tuple(uint8_t{8}, uint8_t{9}, uint8_t{11}));
}

TEST(Platform, WithoutTheSystemServiceStartAtLoginHoldsItsValueInMemory) {
  base::testing::LogCapture log;
  auto autostart = platform::make_autostart_from(std::unexpected(std::string("no home")));
  EXPECT_TRUE(
      log.contains("[vorlane] autostart unavailable (no home); the switch will not persist"));
  EXPECT_EQ(autostart->is_enabled(), false);
  ASSERT_TRUE(autostart->set_enabled(true));
  EXPECT_EQ(autostart->is_enabled(), true);
}

}  // namespace shell_test
}  // namespace vorlane::shell
