// The app by keyboard alone, through the real `vorlane` executable in headless runs over the
// mock backend: Tab through every page and dialog in reading order, Space and Return acting as
// clicks, Escape closing pickers, arrows inside the sidebar, lists and choices; the
// accessibility dump of every page naming each pressable node and hiding what a modal covers;
// and the picture of a focused control showing its ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/src/tests/headless_runs.h"
#include "base/testing/temp_dir.h"
#include "quon/gpu/testing/png.h"

namespace vorlane::app {
namespace keyboard_run_test {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Keys = std::vector<std::string_view>;

// One key press as the script names it (" " is the space bar; "type:…" types the text), with
// the time since the previous one: enough for a page or dialog opened by it to settle.
struct Press {
  std::string_view key;
  double after = 0.3;
};
using Presses = std::vector<Press>;

constexpr double kOpen = 0.8;  // a page, dialog or first-run step coming in

// The run of the presses up to 0.4 s after the last, in its own home; the first-run flow forced
// when asked. The tree there, and the window's picture when named.
json tree_after(const Presses& presses, bool first_run,
                std::optional<fs::path> snap = std::nullopt) {
  using namespace std::chrono_literals;
  base::testing::TempDir dir("vorlane-keyboard-test-");
  fs::create_directories(dir.path() / "runtime");
  fs::permissions(dir.path() / "runtime", fs::perms::owner_all);
  json script = json::array();
  double t = 0.2;
  for (const Press& p : presses) {
    t += p.after;
    if (p.key.starts_with("type:"))
      script.push_back({{"t", t}, {"type", "type"}, {"text", p.key.substr(5)}});
    else
      script.push_back({{"t", t}, {"type", "key"}, {"name", p.key}});
  }
  script.push_back({{"t", t + 0.4}, {"type", "mark"}, {"name", "end"}});
  const fs::path script_path = dir.path() / "script.json";
  std::ofstream(script_path) << script.dump();
  const fs::path tree = dir.path() / "tree.json";
  std::vector<std::string> args = {"/bin/sh",          "-c",          "exec \"$0\" \"$@\" 2>&1",
                                   VORLANE_EXECUTABLE, "--script",    script_path.string(),
                                   "--tree",           tree.string(), "--at",
                                   "mark:end"};
  if (snap) {
    args.push_back("--snap");
    args.push_back(snap->string());
  }
  std::map<std::string, std::string> env;
  if (first_run) env["VORLANE_FORCE_ONBOARDING"] = "1";
  return headless_runs::run_for_tree(dir.path(), args, tree, env);
}

// The key of the focused element; empty when nothing has focus.
std::string focused(const json& tree) {
  for (const json& e : tree.value("elements", json::array()))
    if (e.value("focused", false)) return e.value("key", e.value("path", ""));
  return "";
}

// The accessibility node with the key, or null.
const json* a11y_node(const json& node, std::string_view key) {
  if (node.value("key", "") == key) return &node;
  if (!node.contains("children")) return nullptr;
  for (const json& c : node["children"])
    if (const json* found = a11y_node(c, key)) return found;
  return nullptr;
}
const json* a11y_node_of(const json& tree, std::string_view key) {
  return tree.contains("accessibility") ? a11y_node(tree["accessibility"], key) : nullptr;
}

bool has_state(const json& tree, std::string_view key, std::string_view state) {
  const json* n = a11y_node_of(tree, key);
  if (!n) return false;
  const json states = n->value("states", json::array());
  return std::ranges::find(states, json(state)) != states.end();
}

bool has_element(const json& tree, std::string_view key) {
  for (const json& e : tree.value("elements", json::array()))
    if (e.value("key", "") == key) return true;
  return false;
}

// Every text shown under the element with the key.
std::vector<std::string> texts_under(const json& tree, std::string_view key) {
  std::string prefix;
  for (const json& e : tree.value("elements", json::array()))
    if (e.value("key", "") == key) prefix = e["path"].get<std::string>() + "/";
  std::vector<std::string> out;
  for (const json& e : tree.value("elements", json::array()))
    if (!prefix.empty() && e.contains("text") && e["path"].get<std::string>().starts_with(prefix))
      out.push_back(e["text"]);
  return out;
}

bool shows(const json& tree, std::string_view key, std::string_view text) {
  const auto all = texts_under(tree, key);
  return std::ranges::find(all, text) != all.end();
}

// The pages as a keyboard user opens them from a fresh start.
const Presses kStyles = {{"Tab"}, {"Right"}};
const Presses kDictionary = {{"Tab"}, {"Down"}, {"Down"}};
const Presses kWordDialog = {{"Tab"}, {"Down"}, {"Down"}, {"Tab", kOpen}, {"Tab"}, {"Tab"}, {" "}};
const Presses kSettings = {{"Tab"}, {"Tab"}, {"Tab"}, {" "}};
const Presses kProfile = {{" ", kOpen}, {"Tab"}, {" "}};

Presses then(Presses first, const Presses& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// Tab order: the focus after the opening presses, then after each Tab; the last stop wraps to
// the first one again.
struct TabCase {
  std::string_view name;
  Presses opening;
  bool first_run = false;
  Keys stops;
};
void PrintTo(const TabCase& c, std::ostream* os) {
  *os << c.name;
}

const TabCase kTabCases[] = {
    {"Home",
     {},
     false,
     {"", "nav-home", "cta", "settings", "tr0-copy", "tr1-copy", "tr2-copy", "tr3-copy", "tr4-copy",
      "nav-home"}},
    // The sidebar is one stop, the current page; the translate trigger sits inside its tile.
    {"Styles",
     kStyles,
     false,
     {"nav-styles", "cta", "settings", "style-fast", "style-formal", "style-casual",
      "style-relaxado", "style-translate", "translate-trigger", "style-yoda", "nav-styles"}},
    {"Dictionary",
     kDictionary,
     false,
     {"nav-dict", "cta", "settings", "dict-add", "dict-edit", "dict-del", "dict-edit", "dict-del",
      "dict-edit", "dict-del", "dict-edit", "dict-del", "nav-dict"}},
    // The dialog opens on its field; its save button waits for a word.
    {"WordDialog", kWordDialog, false, {"dict-input", "dict-cancel", "dict-close", "dict-input"}},
    {"WordDialogWithAWord",
     then(kWordDialog, {{"type:Borges", kOpen}}),
     false,
     {"dict-input", "dict-cancel", "dict-save", "dict-close", "dict-input"}},
    {"SettingsGeneral",
     kSettings,
     false,
     {"set-geral", "sw-start", "sw-indicator", "sw-dock", "btn-update", "btn-perms",
      "btn-onboarding", "set-cancel", "set-save", "set-close", "set-geral"}},
    // Arrows move through the sections and show each.
    {"SettingsAudio",
     then(kSettings, {{"Down", kOpen}}),
     false,
     {"set-audio", "sel-mic-trigger", "set-cancel", "set-save", "set-close", "set-audio"}},
    {"SettingsShortcuts",
     then(kSettings, {{"Down", kOpen}, {"Down"}}),
     false,
     {"set-atalhos", "sel-mode-trigger", "hotkey-capture", "set-cancel", "set-save", "set-close",
      "set-atalhos"}},
    {"SettingsAccount",
     then(kSettings, {{"Up", kOpen}}),
     false,
     {"set-conta", "set-cancel", "set-save", "set-close", "set-conta"}},
    // Modal: nothing of the home page behind it is reached.
    {"FirstRunProfile", kProfile, true, {"onb-role-0", "onb-next", "onb-work-0", "onb-role-0"}},
    {"FirstRunMicrophone",
     then(kProfile, {{"Tab"}, {"Enter", kOpen}, {"Enter", kOpen}}),
     true,
     {"onb-next", "onb-mic-trigger", "onb-back", "onb-next"}},
};

class TabOrder : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabOrder, TabVisitsEveryControlInReadingOrder) {
  const TabCase& c = GetParam();
  Presses presses = c.opening;
  for (size_t i = 0; i < c.stops.size(); ++i) {
    if (i > 0) presses.push_back({"Tab", i == 1 ? kOpen : 0.3});
    const json tree = tree_after(presses, c.first_run);
    ASSERT_TRUE(tree.is_object());
    EXPECT_EQ(focused(tree), c.stops[i]) << "after " << i << " Tab presses";
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, TabOrder, ::testing::ValuesIn(kTabCases),
                         [](const ::testing::TestParamInfo<TabCase>& info) {
                           return std::string(info.param.name);
                         });

// Presses from the dictionary page to the nth Tab stop after "dict-add" (0 is "dict-add").
Presses to_dictionary_stop(size_t n) {
  Presses p = then(kDictionary, {{"Tab", kOpen}, {"Tab"}, {"Tab"}});
  for (size_t i = 0; i < n; ++i)
    p.push_back({"Tab"});
  return p;
}

TEST(KeyboardRun, AWordIsAddedAndDeletedByKeyboardAlone) {
  // Return in the field saves, and focus goes back to the button that opened the dialog.
  const Presses add = then(to_dictionary_stop(0), {{" "}, {"type:Borges", kOpen}, {"Enter", 0.6}});
  const json added = tree_after(add, false);
  ASSERT_TRUE(added.is_object());
  EXPECT_FALSE(has_element(added, "dict-dialog"));
  EXPECT_TRUE(shows(added, "term4", "Borges"));
  EXPECT_EQ(focused(added), "dict-add");

  // The fifth card's delete button is the tenth stop after "dict-add".
  Presses del = add;
  for (int i = 0; i < 10; ++i)
    del.push_back({"Tab", i == 0 ? kOpen : 0.3});
  const json before = tree_after(del, false);
  ASSERT_TRUE(before.is_object());
  EXPECT_EQ(focused(before), "dict-del");
  del.push_back({" "});
  const json deleted = tree_after(del, false);
  ASSERT_TRUE(deleted.is_object());
  EXPECT_FALSE(has_element(deleted, "term4"));
  EXPECT_TRUE(shows(deleted, "term3", "VX-200"));
}

TEST(KeyboardRun, ASettingIsSwitchedAndSavedByKeyboardAlone) {
  // Tab to the indicator switch, Space turns it off, Tab to the save button, Return saves.
  Presses p = then(kSettings, {{"Tab", kOpen}, {"Tab"}, {" "}});
  const json switched = tree_after(p, false);
  ASSERT_TRUE(switched.is_object());
  EXPECT_TRUE(has_state(switched, "sw-indicator", "unchecked"));
  EXPECT_TRUE(has_state(switched, "sw-start", "unchecked"));
  EXPECT_TRUE(has_state(switched, "sw-dock", "checked"));
  for (int i = 0; i < 6; ++i)
    p.push_back({"Tab"});
  p.push_back({"Enter"});
  const json saved = tree_after(p, false);
  ASSERT_TRUE(saved.is_object());
  EXPECT_FALSE(has_element(saved, "settings-dialog"));
  EXPECT_EQ(focused(saved), "settings") << "focus goes back to the opener";
  // Opened again, the dialog reads the settings anew from the backend.
  p.push_back({" ", kOpen});
  const json reopened = tree_after(p, false);
  ASSERT_TRUE(reopened.is_object());
  EXPECT_TRUE(has_state(reopened, "sw-indicator", "unchecked"));
  EXPECT_TRUE(has_state(reopened, "sw-dock", "checked"));
}

TEST(KeyboardRun, TheFirstRunIsCompletedByKeyboardAlone) {
  // Profile: choices by Space; permissions (granted by the mock); the microphone list opened
  // by Space, moved in by Down, picked by Return; then Continuar up to Concluir.
  const Presses walk = then(kProfile, {{"Tab"},
                                       {"Enter", kOpen},
                                       {"Enter", kOpen},
                                       {"Tab", kOpen},
                                       {" "},
                                       {"Down", kOpen},
                                       {"Enter"}});
  const json picked = tree_after(walk, true);
  ASSERT_TRUE(picked.is_object());
  EXPECT_FALSE(has_element(picked, "onb-mic-list"));
  EXPECT_EQ(focused(picked), "onb-mic-trigger") << "focus goes back to the trigger";
  const json* trigger = a11y_node_of(picked, "onb-mic-trigger");
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->value("name", ""), "Microfone mock (USB)");
  EXPECT_TRUE(has_state(picked, "onb-mic-trigger", "collapsed"));

  const json done = tree_after(then(walk, {{"Tab"},
                                           {"Tab"},
                                           {"Enter"},
                                           {"Tab", kOpen},
                                           {"Tab"},
                                           {"Tab"},
                                           {"Enter"},
                                           {"Tab", kOpen},
                                           {"Tab"},
                                           {"Enter"},
                                           {"Tab", kOpen}}),
                               true);
  ASSERT_TRUE(done.is_object());
  EXPECT_FALSE(has_element(done, "onb-root")) << "the flow closed after Concluir";
  EXPECT_TRUE(has_element(done, "home"));
}

TEST(KeyboardRun, SpaceOpensThePickerAndEscapeClosesIt) {
  // The translate trigger is the eighth stop of the styles page.
  Presses p = kStyles;
  for (int i = 0; i < 8; ++i)
    p.push_back({"Tab", i == 0 ? kOpen : 0.3});
  const json closed = tree_after(p, false);
  ASSERT_TRUE(closed.is_object());
  EXPECT_EQ(focused(closed), "translate-trigger");
  EXPECT_TRUE(has_state(closed, "translate-trigger", "collapsed"));

  p.push_back({" "});
  const json open = tree_after(p, false);
  ASSERT_TRUE(open.is_object());
  EXPECT_EQ(focused(open), "translate-opt0") << "the list opens on its chosen language";
  EXPECT_TRUE(has_state(open, "translate-list", "modal"));
  EXPECT_TRUE(has_state(open, "translate-opt0", "selected"));
  EXPECT_TRUE(has_state(open, "translate-opt1", "unselected"));
  p.push_back({"Down"});
  EXPECT_EQ(focused(tree_after(p, false)), "translate-opt1");

  p.push_back({"Escape"});
  const json escaped = tree_after(p, false);
  ASSERT_TRUE(escaped.is_object());
  EXPECT_FALSE(has_element(escaped, "translate-list"));
  EXPECT_EQ(focused(escaped), "translate-trigger");
}

TEST(KeyboardRun, SpaceAndReturnCopyATranscriptRow) {
  for (const std::string_view key : {" ", "Enter"}) {
    SCOPED_TRACE(key);
    const json tree = tree_after({{"Tab"}, {"Tab"}, {"Tab"}, {"Tab"}, {key}}, false);
    ASSERT_TRUE(tree.is_object());
    EXPECT_EQ(focused(tree), "tr0-copy");
    EXPECT_TRUE(shows(tree, "tr0", "Copiado!"));
    EXPECT_FALSE(shows(tree, "tr1", "Copiado!"));
  }
}

// The accessibility dump of one page or dialog.
struct DumpCase {
  std::string_view name;
  Presses presses;
  bool first_run = false;
  Keys hidden{};  // keys behind a modal, absent from the dump
  std::vector<std::pair<std::string_view, std::string_view>> states{};  // (key, state)
};
void PrintTo(const DumpCase& c, std::ostream* os) {
  *os << c.name;
}

// The home page's controls, which nothing modal may leave exposed.
const Keys kBehind = {"nav-home", "nav-styles", "nav-dict", "cta", "settings", "tr0-copy"};

const DumpCase kDumpCases[] = {
    {"Home", {}, false, {}, {{"nav-home", "selected"}, {"nav-dict", "unselected"}}},
    {"Styles",
     kStyles,
     false,
     {},
     {{"nav-styles", "selected"},
      {"style-fast", "checked"},
      {"style-formal", "unchecked"},
      {"translate-trigger", "collapsed"}}},
    {"TranslatePicker",
     then(kStyles,
          {{"Tab", kOpen}, {"Tab"}, {"Tab"}, {"Tab"}, {"Tab"}, {"Tab"}, {"Tab"}, {"Tab"}, {" "}}),
     false,
     {"nav-home", "cta", "settings", "style-fast"},
     {{"translate-list", "modal"}, {"translate-opt0", "selected"}}},
    {"Dictionary", kDictionary, false, {}, {{"nav-dict", "selected"}}},
    {"WordDialog",
     kWordDialog,
     false,
     {"nav-home", "cta", "settings", "dict-add", "dict-edit"},
     {{"dict-dialog", "modal"}, {"dict-save", "disabled"}}},
    {"SettingsGeneral",
     kSettings,
     false,
     kBehind,
     {{"settings-dialog", "modal"},
      {"set-geral", "selected"},
      {"set-audio", "unselected"},
      {"sw-start", "unchecked"},
      {"sw-indicator", "checked"},
      {"sw-dock", "checked"}}},
    {"SettingsAudio",
     then(kSettings, {{"Down", kOpen}}),
     false,
     kBehind,
     {{"set-audio", "selected"}, {"sel-mic-trigger", "collapsed"}}},
    {"SettingsMicrophoneList",
     then(kSettings, {{"Down", kOpen}, {"Tab"}, {" "}}),
     false,
     {"nav-home", "cta", "set-geral", "set-save"},
     {{"sel-mic-list", "modal"}, {"sel-mic-opt0", "selected"}}},
    {"SettingsShortcuts",
     then(kSettings, {{"Down", kOpen}, {"Down"}}),
     false,
     kBehind,
     {{"set-atalhos", "selected"}, {"sel-mode-trigger", "collapsed"}}},
    {"SettingsAccount",
     then(kSettings, {{"Up", kOpen}}),
     false,
     kBehind,
     {{"set-conta", "selected"}}},
    {"FirstRunProfile",
     kProfile,
     true,
     kBehind,
     {{"onb-root", "modal"}, {"onb-work-0", "checked"}, {"onb-work-1", "unchecked"}}},
    {"FirstRunPermissions",
     then(kProfile, {{"Tab"}, {"Enter", kOpen}}),
     true,
     kBehind,
     {{"onb-root", "modal"}}},
    {"FirstRunMicrophone",
     then(kProfile, {{"Tab"}, {"Enter", kOpen}, {"Enter", kOpen}}),
     true,
     kBehind,
     {{"onb-mic-trigger", "collapsed"}}},
    {"FirstRunMicrophoneList",
     then(kProfile, {{"Tab"}, {"Enter", kOpen}, {"Enter", kOpen}, {"Tab", kOpen}, {" "}}),
     true,
     {"nav-home", "cta", "onb-next"},
     {{"onb-mic-list", "modal"}}},
    {"FirstRunHotkey",
     then(kProfile, {{"Tab"}, {"Enter", kOpen}, {"Enter", kOpen}, {"Enter", kOpen}}),
     true,
     kBehind,
     {{"onb-root", "modal"}}},
    {"FirstRunPractice",
     then(kProfile,
          {{"Tab"}, {"Enter", kOpen}, {"Enter", kOpen}, {"Enter", kOpen}, {"Enter", kOpen}}),
     true,
     kBehind,
     {{"onb-root", "modal"}}},
};

// Every pressable node: its role, its name, and the role not a plain group's.
void expect_named(const json& node, std::vector<std::string>& keys) {
  if (node.contains("key")) keys.push_back(node["key"]);
  const json actions = node.value("actions", json::array());
  if (std::ranges::find(actions, json("click")) != actions.end()) {
    const std::string what = node.value("key", node.dump().substr(0, 120));
    EXPECT_FALSE(node.value("name", "").empty()) << what << " has no name";
    const std::string role = node.value("role", "");
    EXPECT_TRUE(!role.empty() && role != "group" && role != "unknown") << what << ": " << role;
  }
  for (const json& c : node.value("children", json::array()))
    expect_named(c, keys);
}

class Dump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(Dump, PressableNodesAreNamedAndNothingBehindAModalIsExposed) {
  const DumpCase& c = GetParam();
  const json tree = tree_after(c.presses, c.first_run);
  ASSERT_TRUE(tree.is_object());
  ASSERT_TRUE(tree.contains("accessibility"));
  std::vector<std::string> keys;
  expect_named(tree["accessibility"], keys);
  for (std::string_view key : c.hidden)
    EXPECT_EQ(std::ranges::find(keys, key), keys.end()) << key << " is exposed behind the modal";
  for (const auto& [key, state] : c.states)
    EXPECT_TRUE(has_state(tree, key, state)) << key << " is not " << state;
}

INSTANTIATE_TEST_SUITE_P(Pages, Dump, ::testing::ValuesIn(kDumpCases),
                         [](const ::testing::TestParamInfo<DumpCase>& info) {
                           return std::string(info.param.name);
                         });

// The element's rectangle in points.
std::vector<double> rect_of(const json& tree, std::string_view key) {
  for (const json& e : tree.value("elements", json::array()))
    if (e.value("key", "") == key) return e["rect"].get<std::vector<double>>();
  return {};
}

TEST(KeyboardRun, TheFocusedControlsPictureShowsItsRing) {
  // The same frame with and without the focus: the ring is drawn just outside the control.
  // Without it: one press short, so the ring sits elsewhere (or nowhere, before the first Tab).
  const std::pair<std::string_view, Presses> kControls[] = {
      {"nav-home", {{"Tab"}}},
      {"sw-indicator", then(kSettings, {{"Tab", kOpen}, {"Tab"}})},
      {"style-formal", then(kStyles, {{"Tab", kOpen}, {"Tab"}, {"Tab"}, {"Tab"}})},
  };
  for (const auto& [key, to] : kControls) {
    SCOPED_TRACE(key);
    base::testing::TempDir dir("vorlane-ring-test-");
    const fs::path with = dir.path() / "with.png", without = dir.path() / "without.png";
    const json tree = tree_after(to, false, with);
    ASSERT_TRUE(tree.is_object());
    ASSERT_EQ(focused(tree), key);
    tree_after(Presses(to.begin(), to.end() - 1), false, without);
    const auto a = quon::gpu::testing::read_png(with.string());
    const auto b = quon::gpu::testing::read_png(without.string());
    ASSERT_TRUE(a && b);
    const std::vector<double> r = rect_of(tree, key);
    ASSERT_EQ(r.size(), 4u);
    const double scale = double(a->width) / 1024;
    // 1.5 points left of the control, at its middle.
    const auto px = uint32_t((r[0] - 1.5) * scale), py = uint32_t((r[1] + r[3] / 2) * scale);
    const size_t i = (size_t(py) * a->width + px) * 4;
    const bool differs = a->rgba[i] != b->rgba[i] || a->rgba[i + 1] != b->rgba[i + 1] ||
                         a->rgba[i + 2] != b->rgba[i + 2];
    EXPECT_TRUE(differs) << "no ring at " << px << ", " << py;
  }
}

// The rectangles, in points, of every element with the key, in tree order.
std::vector<std::vector<double>> rects_of(const json& tree, std::string_view key) {
  std::vector<std::vector<double>> out;
  for (const json& e : tree.value("elements", json::array()))
    if (e.value("key", "") == key) out.push_back(e["rect"].get<std::vector<double>>());
  return out;
}

// Whether any pixel differs between the two pictures inside the rectangle (points) shrunk by
// the inset on every side, away from a ring drawn around a neighbour.
bool differs_within(const quon::gpu::testing::Image& a, const quon::gpu::testing::Image& b,
                    const std::vector<double>& r, double inset) {
  const double scale = double(a.width) / 1024;
  const auto x0 = uint32_t((r[0] + inset) * scale), x1 = uint32_t((r[0] + r[2] - inset) * scale);
  const auto y0 = uint32_t((r[1] + inset) * scale), y1 = uint32_t((r[1] + r[3] - inset) * scale);
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      const size_t i = (size_t(y) * a.width + x) * 4;
      if (a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] ||
          a.rgba[i + 2] != b.rgba[i + 2])
        return true;
    }
  return false;
}

TEST(KeyboardRun, TabbingIntoAWordCardShowsItsHoverButtons) {
  // The card's buttons show only on hover; the keyboard focus on its edit button shows both of
  // them, while the next card's stay hidden. Without it: the focus one stop earlier.
  base::testing::TempDir dir("vorlane-card-test-");
  const fs::path with = dir.path() / "with.png", without = dir.path() / "without.png";
  const json tree = tree_after(to_dictionary_stop(1), false, with);
  ASSERT_TRUE(tree.is_object());
  ASSERT_EQ(focused(tree), "dict-edit");
  tree_after(to_dictionary_stop(0), false, without);
  const auto a = quon::gpu::testing::read_png(with.string());
  const auto b = quon::gpu::testing::read_png(without.string());
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->width, b->width);
  const auto edits = rects_of(tree, "dict-edit"), dels = rects_of(tree, "dict-del");
  ASSERT_GE(edits.size(), 2u);
  ASSERT_GE(dels.size(), 2u);
  // Inside the icons, clear of the edit button's ring.
  constexpr double kIcon = 7;
  EXPECT_TRUE(differs_within(*a, *b, edits[0], kIcon));
  EXPECT_TRUE(differs_within(*a, *b, dels[0], kIcon));
  EXPECT_FALSE(differs_within(*a, *b, edits[1], kIcon));
  EXPECT_FALSE(differs_within(*a, *b, dels[1], kIcon));
}

}  // namespace keyboard_run_test
}  // namespace vorlane::app
