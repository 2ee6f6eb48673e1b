// Runs of the real `vorlane` executable headless over the mock backend, in a private home: a
// script up to one of its marks, the element tree there (and a picture when asked), and the
// readers of that tree the page tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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

namespace vorlane::app::headless_runs {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs the real executable with `args` in the private home `home` (the history's times shown in
// UTC) and expects it to end well; the element tree it wrote to `tree`.
inline json run_for_tree(const fs::path& home, const std::vector<std::string>& args,
                         const fs::path& tree,
                         const std::map<std::string, std::string>& more_env = {}) {
  using namespace std::chrono_literals;
  std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", (home / "runtime").string()},
                                            {"XDG_CONFIG_HOME", home.string()},
                                            {"XDG_DATA_HOME", home.string()},
                                            {"HOME", home.string()},
                                            {"TZ", "UTC"}};
  env.insert(more_env.begin(), more_env.end());
  platform_test::ChildProcess child(args, env);
  EXPECT_TRUE(child.started());
  child.close_stdin();
  std::string output;
  while (auto line = child.read_line(300s))
    output += *line + "\n";
  EXPECT_EQ(child.wait(), 0) << output;
  std::ifstream in(tree);
  return json::parse(in, nullptr, /*allow_exceptions=*/false);
}

class HeadlessRun : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "runtime");
    fs::permissions(dir_.path() / "runtime", fs::perms::owner_all);
  }

  // Runs the script headless up to the mark; the tree (and the picture, when named, cropped to
  // the element `crop` when given) at it.
  json tree_at(std::string_view script, std::string_view mark,
               std::optional<std::string> snap = std::nullopt,
               std::optional<std::string> crop = std::nullopt) {
    using namespace std::chrono_literals;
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
    if (crop) {
      args.push_back("--crop");
      args.push_back(*crop);
    }
    return run_for_tree(dir_.path(), args, tree);
  }

  void expect_golden(const std::string& name) {
    auto image = quon::gpu::testing::read_png((dir_.path() / (name + ".png")).string());
    ASSERT_TRUE(image) << name;
    quon::gpu::testing::expect_golden(
        *image, std::string(VORLANE_SOURCE_DIR) + "/apps/desktop/src/tests/goldens", name);
  }

  base::testing::TempDir dir_{"vorlane-headless-test-"};
};

// The keyed elements' records by key (the first of each key).
inline std::map<std::string, json> keyed(const json& tree) {
  std::map<std::string, json> out;
  for (const json& e : tree.value("elements", json::array()))
    if (e.contains("key")) out.emplace(e["key"].get<std::string>(), e);
  return out;
}

// Every accessibility name at or below a node with the key.
inline void names_below(const json& node, std::string_view key, bool inside,
                        std::vector<std::string>& out) {
  inside = inside || node.value("key", "") == key;
  if (inside && node.contains("name")) out.push_back(node["name"].get<std::string>());
  for (const json& c : node.value("children", json::array()))
    names_below(c, key, inside, out);
}
inline std::vector<std::string> names(const json& tree, std::string_view key) {
  std::vector<std::string> out;
  names_below(tree["accessibility"], key, false, out);
  return out;
}
inline bool has_name(const json& tree, std::string_view key, std::string_view name) {
  const auto all = names(tree, key);
  return std::ranges::find(all, name) != all.end();
}

}  // namespace vorlane::app::headless_runs
