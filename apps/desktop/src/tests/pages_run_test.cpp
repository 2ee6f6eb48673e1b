// The styles and dictionary pages through the real `vorlane` executable in headless runs over
// the mock backend: scripted taps and typing, the element tree at script marks, and goldens; and
// a walk through the main window's pages and the settings dialog's sections under the motion
// gate.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "apps/desktop/src/tests/headless_runs.h"

namespace vorlane::app {
namespace pages_run_test {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::string_view kSelectedFill = "#6fd0d424";

class PagesRun : public headless_runs::HeadlessRun {};

using headless_runs::has_name;
using headless_runs::keyed;

constexpr std::string_view kStylesScript = R"([
  {"t": 0.3, "type": "tap", "key": "nav-styles"},
  {"t": 0.8, "type": "tap", "key": "style-formal"},
  {"t": 3.2, "type": "mark", "name": "paired"},
  {"t": 3.5, "type": "tap", "key": "style-formal"},
  {"t": 3.9, "type": "mark", "name": "formal"},
  {"t": 4.0, "type": "tap", "key": "translate-trigger"},
  {"t": 4.4, "type": "mark", "name": "open"},
  {"t": 4.5, "type": "tap", "key": "translate-opt3"},
  {"t": 5.0, "type": "mark", "name": "end"}
])";

TEST_F(PagesRun, SignedOutAStyleStartsThePairingAndTheTranslatePickerChoosesALanguage) {
  {  // the first tap paired the account and chose nothing
    const json tree = tree_at(kStylesScript, "paired");
    ASSERT_TRUE(tree.is_object());
    const auto k = keyed(tree);
    ASSERT_TRUE(k.contains("style-formal"));
    EXPECT_EQ(k.at("style-fast").value("fill", ""), kSelectedFill);
    EXPECT_NE(k.at("style-formal").value("fill", ""), kSelectedFill);
    EXPECT_TRUE(has_name(tree, "cta", "Minha conta")) << "the account is signed in";
  }
  {  // signed in, the second tap chose the style
    const json tree = tree_at(kStylesScript, "formal");
    const auto k = keyed(tree);
    ASSERT_TRUE(k.contains("style-formal"));
    EXPECT_EQ(k.at("style-formal").value("fill", ""), kSelectedFill);
    EXPECT_NE(k.at("style-fast").value("fill", ""), kSelectedFill);
  }
  {  // the list open under the trigger, "inglês" marked
    const json tree = tree_at(kStylesScript, "open", "styles_open");
    const auto k = keyed(tree);
    ASSERT_TRUE(k.contains("translate-catcher"));
    ASSERT_TRUE(k.contains("translate-opt3"));
    // The tap on the trigger inside the translate row only opened the list.
    EXPECT_EQ(k.at("style-formal").value("fill", ""), kSelectedFill);
    EXPECT_NE(k.at("style-translate").value("fill", ""), kSelectedFill);
    ASSERT_TRUE(k.contains("translate-trigger"));
    const json& trigger = k.at("translate-trigger")["rect"];
    const json& list = k.at("translate-list")["rect"];
    // Left edges together. Below the trigger the list would pass the window's bottom (768
    // points), so it sits 6 points above it.
    const float height = list[3].get<float>();
    EXPECT_FLOAT_EQ(list[0].get<float>(), trigger[0].get<float>());
    ASSERT_GT(trigger[1].get<float>() + trigger[3].get<float>() + 6 + height, 768);
    EXPECT_FLOAT_EQ(list[1].get<float>() + height + 6, trigger[1].get<float>());
    EXPECT_GE(list[2].get<float>(), 144);
    EXPECT_LE(height, 288);
    expect_golden("styles_open");
  }
  {  // "alemão" picked: the translate style chosen, the list closed
    const json tree = tree_at(kStylesScript, "end");
    const auto k = keyed(tree);
    EXPECT_FALSE(k.contains("translate-catcher"));
    ASSERT_TRUE(k.contains("style-translate"));
    EXPECT_EQ(k.at("style-translate").value("fill", ""), kSelectedFill);
    EXPECT_NE(k.at("style-formal").value("fill", ""), kSelectedFill);
    EXPECT_TRUE(has_name(tree, "translate-trigger", "alemão"));
    EXPECT_FALSE(has_name(tree, "translate-trigger", "inglês"));
  }
}

constexpr std::string_view kDictionaryScript = R"([
  {"t": 0.2, "type": "tap", "key": "nav-dict"},
  {"t": 0.5, "type": "tap", "key": "dict-add"},
  {"t": 0.8, "type": "type", "text": "  Ana   Silva "},
  {"t": 1.4, "type": "key", "name": "Enter"},
  {"t": 1.7, "type": "mark", "name": "added"},
  {"t": 1.8, "type": "tap", "key": "dict-add"},
  {"t": 2.0, "type": "type", "text": "ana silva"},
  {"t": 2.5, "type": "key", "name": "Enter"},
  {"t": 2.9, "type": "mark", "name": "duplicate"},
  {"t": 3.0, "type": "key", "name": "Escape"},
  {"t": 3.4, "type": "mark", "name": "end"}
])";

TEST_F(PagesRun, TheDictionaryAddsANormalisedWordAndRefusesItsLowerCaseTwin) {
  constexpr std::string_view kDuplicate = "Esta palavra já está no dicionário.";
  {  // the mock's four terms, then the new one
    const json tree = tree_at(kDictionaryScript, "added");
    ASSERT_TRUE(tree.is_object());
    const auto k = keyed(tree);
    EXPECT_FALSE(k.contains("dict-dialog"));
    EXPECT_TRUE(has_name(tree, "term4", "Ana Silva"));
    EXPECT_FALSE(k.contains("term5"));
  }
  {  // the dialog keeps the message
    const json tree = tree_at(kDictionaryScript, "duplicate", "dictionary_dialog");
    const auto k = keyed(tree);
    ASSERT_TRUE(k.contains("dict-dialog"));
    EXPECT_FLOAT_EQ(k.at("dict-dialog")["rect"][2].get<float>(), 448);
    EXPECT_TRUE(has_name(tree, "dict-dialog", kDuplicate));
    EXPECT_FALSE(k.contains("term5"));
    expect_golden("dictionary_dialog");
  }
  {  // Escape dismissed the modal; the message moved above the page
    const json tree = tree_at(kDictionaryScript, "end", "dictionary_page");
    const auto k = keyed(tree);
    EXPECT_FALSE(k.contains("dict-overlay"));
    EXPECT_TRUE(has_name(tree, "dictionary", kDuplicate));
    EXPECT_TRUE(has_name(tree, "term4", "Ana Silva"));
    expect_golden("dictionary_page");
  }
}

// Launch (the home page takes the panel's width on its second frame), every page, the translate
// picker's pick (signed out, it pairs the account: the account button's label changes twice and
// the trigger's once) and every section of the settings dialog, a tap every 0.7 s. A tap whose
// key is not there fails the run.
constexpr std::string_view kGatedWalk = R"([
  {"t": 0.5, "type": "tap", "key": "nav-styles"},
  {"t": 1.2, "type": "tap", "key": "translate-trigger"},
  {"t": 1.9, "type": "tap", "key": "translate-opt5"},
  {"t": 2.6, "type": "tap", "key": "nav-dict"},
  {"t": 3.3, "type": "tap", "key": "nav-home"},
  {"t": 4.0, "type": "tap", "key": "settings"},
  {"t": 4.7, "type": "tap", "key": "set-audio"},
  {"t": 5.4, "type": "tap", "key": "set-atalhos"},
  {"t": 6.1, "type": "tap", "key": "set-conta"},
  {"t": 6.8, "type": "tap", "key": "set-geral"},
  {"t": 7.5, "type": "tap", "key": "set-cancel"},
  {"t": 8.2, "type": "mark", "name": "end"}
])";

TEST_F(PagesRun, TheMotionGateFindsNoFaultOnThePagesOrInTheSettingsSections) {
  const fs::path script = dir_.path() / "walk.json";
  std::ofstream(script) << kGatedWalk;
  const fs::path tree_path = dir_.path() / "tree.json", report = dir_.path() / "gate.txt";
  const json tree = headless_runs::run_for_tree(
      dir_.path(),
      {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", VORLANE_EXECUTABLE, "--script", script.string(),
       "--scale", "1", "--fps", "60", "--tree", tree_path.string(), "--at", "mark:end"},
      tree_path, {{"QUON_MOTION_GATE", report.string()}});
  ASSERT_TRUE(tree.is_object());
  EXPECT_TRUE(has_name(tree, "cta", "Minha conta")) << "the pick paired the account";
  EXPECT_FALSE(keyed(tree).contains("settings-overlay"));
  std::ifstream in(report);
  ASSERT_TRUE(in) << report;
  const std::string findings{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(findings, "");
}

}  // namespace pages_run_test
}  // namespace vorlane::app
