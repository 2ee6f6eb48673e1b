// The styles and dictionary pages through the real `vorlane` executable in headless runs over
// the mock backend: scripted taps and typing, the element tree at script marks, and goldens.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/platform/tests/child_process.h"
#include "base/testing/temp_dir.h"
#include "quon/gpu/testing/golden.h"
#include "quon/gpu/testing/png.h"

namespace vorlane::app {
namespace pages_run_test {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kSelectedFill = "#6fd0d424";

class PagesRun : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "runtime");
    fs::permissions(dir_.path() / "runtime", fs::perms::owner_all);
  }

  // Runs the script headless up to the mark; the tree (and the picture, when named) at it.
  json tree_at(std::string_view script, std::string_view mark,
               std::optional<std::string> snap = std::nullopt) {
    const fs::path script_path = dir_.path() / "script.json";
    std::ofstream(script_path) << script;
    const fs::path tree = dir_.path() / "tree.json";
    std::vector<std::string> args = {"/bin/sh",
                                     "-c",
                                     "exec \"$0\" \"$@\" 2>&1",
                                     VORLANE_EXECUTABLE,
                                     "--script",
                                     script_path.string(),
                                     "--tree",
                                     tree.string(),
                                     "--at",
                                     "mark:" + std::string(mark)};
    if (snap) {
      args.push_back("--snap");
      args.push_back((dir_.path() / (*snap + ".png")).string());
    }
    platform_test::ChildProcess child(args,
                                      {{"XDG_RUNTIME_DIR", (dir_.path() / "runtime").string()},
                                       {"XDG_CONFIG_HOME", dir_.path().string()},
                                       {"XDG_DATA_HOME", dir_.path().string()},
                                       {"HOME", dir_.path().string()}});
    EXPECT_TRUE(child.started());
    child.close_stdin();
    std::string output;
    while (auto line = child.read_line(120s))
      output += *line + "\n";
    EXPECT_EQ(child.wait(), 0) << output;
    std::ifstream in(tree);
    return json::parse(in, nullptr, /*allow_exceptions=*/false);
  }

  void expect_golden(const std::string& name) {
    auto image = quon::gpu::testing::read_png((dir_.path() / (name + ".png")).string());
    ASSERT_TRUE(image) << name;
    quon::gpu::testing::expect_golden(
        *image, std::string(VORLANE_SOURCE_DIR) + "/apps/desktop/src/tests/goldens", name);
  }

  base::testing::TempDir dir_{"vorlane-pages-test-"};
};

// The keyed elements' records by key (the first of each key).
std::map<std::string, json> keyed(const json& tree) {
  std::map<std::string, json> out;
  for (const json& e : tree.value("elements", json::array()))
    if (e.contains("key")) out.emplace(e["key"].get<std::string>(), e);
  return out;
}

// The accessibility name of the node with the key, and every name below a node with the key.
void names_below(const json& node, std::string_view key, bool inside,
                 std::vector<std::string>& out) {
  inside = inside || node.value("key", "") == key;
  if (inside && node.contains("name")) out.push_back(node["name"].get<std::string>());
  for (const json& c : node.value("children", json::array()))
    names_below(c, key, inside, out);
}
std::vector<std::string> names(const json& tree, std::string_view key) {
  std::vector<std::string> out;
  names_below(tree["accessibility"], key, false, out);
  return out;
}
bool has_name(const json& tree, std::string_view key, std::string_view name) {
  const auto all = names(tree, key);
  return std::ranges::find(all, name) != all.end();
}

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

}  // namespace pages_run_test
}  // namespace vorlane::app
