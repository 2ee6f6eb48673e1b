// The settings dialog through the real `vorlane` executable in headless runs over the mock
// backend: a manual update check, a switch and a microphone pick saved and read back on
// reopening, Escape closing an open list before the dialog, and a golden of each section.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "apps/desktop/src/tests/headless_runs.h"

namespace vorlane::app {
namespace settings_run_test {

using headless_runs::has_name;
using headless_runs::keyed;
using json = nlohmann::json;

class SettingsRun : public headless_runs::HeadlessRun {
 protected:
  // The dialog's picture against its golden. Outside its rounded corners (radius 18 points, 36
  // pixels at the scale of 2) and on its edge (a crop of a moving element may start inside a
  // pixel: one partly covered pixel, with a margin of two) the window behind shows through,
  // and the home page there follows the wall clock: those pixels are blanked first.
  void expect_dialog_golden(const std::string& name) {
    const std::string file = (dir_.path() / (name + ".png")).string();
    auto image = quon::gpu::testing::read_png(file);
    ASSERT_TRUE(image) << name;
    const uint32_t w = image->width, h = image->height, edge_px = 3, corner = 36 + edge_px;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const bool edge = x < edge_px || y < edge_px || x + edge_px >= w || y + edge_px >= h;
        const bool in_corner = (x < corner || x + corner >= w) && (y < corner || y + corner >= h);
        if (edge || in_corner)
          for (int c = 0; c < 4; ++c)
            image->rgba[(size_t(y) * w + x) * 4 + size_t(c)] = 0;
      }
    quon::gpu::testing::expect_golden(
        *image, std::string(VORLANE_SOURCE_DIR) + "/apps/desktop/src/tests/goldens", name);
  }
};

constexpr std::string_view kUpToDate = "Você já está na versão mais recente (0.3.5).";
constexpr std::string_view kFirstMic = "Microfone mock (USB)";

// The dialog takes taps on its body half a second after it opened, once it has come in; each
// mark follows its last tap by at least 0.4 s, past the switches' and lists' motion.
constexpr std::string_view kGeneralScript = R"([
  {"t": 0.3, "type": "tap", "key": "settings"},
  {"t": 0.6, "type": "tap", "key": "btn-update"},
  {"t": 0.8, "type": "tap", "key": "sw-indicator"},
  {"t": 1.2, "type": "mark", "name": "general"}
])";

TEST_F(SettingsRun, TheUpdateCheckAndASwitchShowAtOnce) {
  // The manual check found this version current; the indicator switch went off.
  const json tree = tree_at(kGeneralScript, "general", "settings_general", "settings-dialog");
  ASSERT_TRUE(tree.is_object());
  const auto k = keyed(tree);
  ASSERT_TRUE(k.contains("settings-dialog"));
  EXPECT_TRUE(has_name(tree, "settings-dialog", kUpToDate));
  ASSERT_TRUE(k.contains("sw-indicator") && k.contains("sw-start") && k.contains("sw-dock"));
  EXPECT_EQ(k.at("sw-indicator").value("fill", ""), k.at("sw-start").value("fill", ""));
  EXPECT_NE(k.at("sw-indicator").value("fill", ""), k.at("sw-dock").value("fill", ""));
  expect_dialog_golden("settings_general");
}

// Escape with the list open closes only the list (the next taps find the field); the next
// Escape closes the dialog.
constexpr std::string_view kAudioScript = R"([
  {"t": 0.3, "type": "tap", "key": "settings"},
  {"t": 0.5, "type": "tap", "key": "set-audio"},
  {"t": 0.7, "type": "tap", "key": "sel-mic-trigger"},
  {"t": 0.9, "type": "key", "name": "Escape"},
  {"t": 1.1, "type": "tap", "key": "sel-mic-trigger"},
  {"t": 1.3, "type": "tap", "key": "sel-mic-opt1"},
  {"t": 1.7, "type": "mark", "name": "audio"},
  {"t": 1.8, "type": "key", "name": "Escape"},
  {"t": 2.2, "type": "mark", "name": "closed"}
])";

TEST_F(SettingsRun, EscapeClosesTheListBeforeTheDialogAndAPickShowsTheMicrophone) {
  {
    const json tree = tree_at(kAudioScript, "audio", "settings_audio", "settings-dialog");
    ASSERT_TRUE(tree.is_object());
    const auto k = keyed(tree);
    EXPECT_TRUE(k.contains("settings-dialog"));
    EXPECT_FALSE(k.contains("select-catcher"));
    EXPECT_FALSE(k.contains("sel-mic-list"));
    EXPECT_TRUE(has_name(tree, "sel-mic-trigger", kFirstMic));
    expect_dialog_golden("settings_audio");
  }
  {
    const json tree = tree_at(kAudioScript, "closed");
    const auto k = keyed(tree);
    EXPECT_FALSE(k.contains("settings-overlay"));
    EXPECT_TRUE(k.contains("home"));
  }
}

TEST_F(SettingsRun, TheShortcutAndAccountSections) {
  constexpr std::string_view kScript = R"([
    {"t": 0.3, "type": "tap", "key": "settings"},
    {"t": 0.5, "type": "tap", "key": "set-atalhos"},
    {"t": 0.9, "type": "mark", "name": "shortcuts"},
    {"t": 1.0, "type": "tap", "key": "set-conta"},
    {"t": 1.4, "type": "mark", "name": "account"}
  ])";
  {
    const json tree = tree_at(kScript, "shortcuts", "settings_shortcuts", "settings-dialog");
    ASSERT_TRUE(tree.is_object());
    EXPECT_TRUE(has_name(tree, "hotkey-capture", "Right Control"));
    EXPECT_TRUE(has_name(tree, "sel-mode-trigger", "Segurar"));
    expect_dialog_golden("settings_shortcuts");
  }
  {
    const json tree = tree_at(kScript, "account", "settings_account", "settings-dialog");
    EXPECT_TRUE(has_name(tree, "settings-dialog", "Nenhuma conta conectada"));
    expect_dialog_golden("settings_account");
  }
}

// The save closes the dialog (the next tap on "settings" opens it again, which reads the
// settings anew from the backend): the mock holds the edits.
constexpr std::string_view kSaveScript = R"([
  {"t": 0.3, "type": "tap", "key": "settings"},
  {"t": 0.8, "type": "tap", "key": "sw-indicator"},
  {"t": 1.0, "type": "tap", "key": "set-audio"},
  {"t": 1.2, "type": "tap", "key": "sel-mic-trigger"},
  {"t": 1.4, "type": "tap", "key": "sel-mic-opt1"},
  {"t": 1.6, "type": "tap", "key": "set-save"},
  {"t": 1.9, "type": "tap", "key": "settings"},
  {"t": 2.5, "type": "mark", "name": "reopened"},
  {"t": 2.6, "type": "tap", "key": "set-audio"},
  {"t": 3.0, "type": "mark", "name": "reopened-audio"}
])";

TEST_F(SettingsRun, TheSaveClosesTheDialogAndTheBackendHoldsTheEdits) {
  {
    const json tree = tree_at(kSaveScript, "reopened");
    ASSERT_TRUE(tree.is_object());
    const auto k = keyed(tree);
    ASSERT_TRUE(k.contains("sw-indicator") && k.contains("sw-start"));
    EXPECT_EQ(k.at("sw-indicator").value("fill", ""), k.at("sw-start").value("fill", ""));
  }
  {
    const json tree = tree_at(kSaveScript, "reopened-audio");
    EXPECT_TRUE(has_name(tree, "sel-mic-trigger", kFirstMic));
  }
}

}  // namespace settings_run_test
}  // namespace vorlane::app
