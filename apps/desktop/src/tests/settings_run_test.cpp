// The settings dialog through the real `vorlane` executable in headless runs over the mock
// backend: a manual update check, a switch and a microphone pick saved and read back on
// reopening, Escape closing an open list before the dialog, and a golden of each section. Each
// case is a script and what the element tree shows at its marks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/desktop/src/tests/headless_runs.h"

namespace vorlane::app {
namespace settings_run_test {

using headless_runs::has_name;
using headless_runs::keyed;
using json = nlohmann::json;
using Keys = std::vector<std::string_view>;
using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

// What the tree shows at one mark.
struct AtMark {
  std::string_view mark;
  std::optional<std::string_view> golden{};  // the dialog's picture there, against this golden
  Keys present{}, absent{};                  // elements by key
  Pairs names{};                             // (key, an accessibility name at or below it)
  Pairs same_fill{}, other_fill{};           // (key, key) whose fills match or differ
};

struct Case {
  std::string_view name;
  std::string_view script;
  std::vector<AtMark> marks;
};
// The case by its name in test listings.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

constexpr std::string_view kUpToDate = "Você já está na versão mais recente (0.3.5).";
constexpr std::string_view kFirstMic = "Microfone mock (USB)";

// The dialog takes taps on its body half a second after it opened, once it has come in; each
// mark follows its last tap by at least 0.4 s, past the switches' and lists' motion, and a
// golden after a section switch follows it by a second, once the sections' crossfade has landed
// exactly.
const Case kCases[] = {
    // The manual check found this version current; the indicator switch went off.
    {"TheUpdateCheckAndASwitchShowAtOnce",
     R"([
       {"t": 0.3, "type": "tap", "key": "settings"},
       {"t": 0.6, "type": "tap", "key": "btn-update"},
       {"t": 0.8, "type": "tap", "key": "sw-indicator"},
       {"t": 1.2, "type": "mark", "name": "general"}
     ])",
     {{.mark = "general",
       .golden = "settings_general",
       .present = {"settings-dialog"},
       .names = {{"settings-dialog", kUpToDate}},
       .same_fill = {{"sw-indicator", "sw-start"}},
       .other_fill = {{"sw-indicator", "sw-dock"}}}}},
    // Escape with the list open closes only the list (the next taps find the field); the next
    // Escape closes the dialog.
    {"EscapeClosesTheListBeforeTheDialogAndAPickShowsTheMicrophone",
     R"([
       {"t": 0.3, "type": "tap", "key": "settings"},
       {"t": 0.5, "type": "tap", "key": "set-audio"},
       {"t": 0.7, "type": "tap", "key": "sel-mic-trigger"},
       {"t": 0.9, "type": "key", "name": "Escape"},
       {"t": 1.1, "type": "tap", "key": "sel-mic-trigger"},
       {"t": 1.3, "type": "tap", "key": "sel-mic-opt1"},
       {"t": 1.7, "type": "mark", "name": "audio"},
       {"t": 1.8, "type": "key", "name": "Escape"},
       {"t": 2.2, "type": "mark", "name": "closed"}
     ])",
     {{.mark = "audio",
       .golden = "settings_audio",
       .present = {"settings-dialog"},
       .absent = {"select-catcher", "sel-mic-list"},
       .names = {{"sel-mic-trigger", kFirstMic}}},
      {.mark = "closed", .present = {"home"}, .absent = {"settings-overlay"}}}},
    {"TheShortcutAndAccountSections",
     R"([
       {"t": 0.3, "type": "tap", "key": "settings"},
       {"t": 0.5, "type": "tap", "key": "set-atalhos"},
       {"t": 1.5, "type": "mark", "name": "shortcuts"},
       {"t": 1.6, "type": "tap", "key": "set-conta"},
       {"t": 2.6, "type": "mark", "name": "account"}
     ])",
     {{.mark = "shortcuts",
       .golden = "settings_shortcuts",
       .names = {{"hotkey-capture", "Right Control"}, {"sel-mode-trigger", "Segurar"}}},
      {.mark = "account",
       .golden = "settings_account",
       .names = {{"settings-dialog", "Nenhuma conta conectada"}}}}},
    // The save closes the dialog (the next tap on "settings" opens it again, which reads the
    // settings anew from the backend): the mock holds the edits.
    {"TheSaveClosesTheDialogAndTheBackendHoldsTheEdits",
     R"([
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
     ])",
     {{.mark = "reopened", .same_fill = {{"sw-indicator", "sw-start"}}},
      {.mark = "reopened-audio", .names = {{"sel-mic-trigger", kFirstMic}}}}},
};

class SettingsRun : public headless_runs::HeadlessRun, public ::testing::WithParamInterface<Case> {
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

  // The run up to the mark (with the dialog's picture when it names a golden) and its checks.
  void expect_at(std::string_view script, const AtMark& at) {
    SCOPED_TRACE(at.mark);
    const json tree = at.golden
                          ? tree_at(script, at.mark, std::string(*at.golden), "settings-dialog")
                          : tree_at(script, at.mark);
    ASSERT_TRUE(tree.is_object());
    const auto k = keyed(tree);
    for (std::string_view key : at.present)
      EXPECT_TRUE(k.contains(std::string(key))) << key;
    for (std::string_view key : at.absent)
      EXPECT_FALSE(k.contains(std::string(key))) << key;
    for (const auto& [key, name] : at.names)
      EXPECT_TRUE(has_name(tree, key, name)) << key << ": " << name;
    // A pair's fills; none, a failure, when either element is missing.
    const auto fills = [&](std::string_view a, std::string_view b) {
      const auto ia = k.find(std::string(a)), ib = k.find(std::string(b));
      std::optional<std::pair<std::string, std::string>> out;
      if (ia != k.end() && ib != k.end())
        out.emplace(ia->second.value("fill", ""), ib->second.value("fill", ""));
      else
        ADD_FAILURE() << "no " << a << " or no " << b;
      return out;
    };
    for (const auto& [a, b] : at.same_fill) {
      if (const auto f = fills(a, b)) {
        EXPECT_EQ(f->first, f->second) << a << " and " << b;
      }
    }
    for (const auto& [a, b] : at.other_fill) {
      if (const auto f = fills(a, b)) {
        EXPECT_NE(f->first, f->second) << a << " and " << b;
      }
    }
    if (at.golden) expect_dialog_golden(std::string(*at.golden));
  }
};

TEST_P(SettingsRun, EachMarkShowsItsChecks) {
  for (const AtMark& at : GetParam().marks)
    expect_at(GetParam().script, at);
}

INSTANTIATE_TEST_SUITE_P(Dialog, SettingsRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace settings_run_test
}  // namespace vorlane::app
