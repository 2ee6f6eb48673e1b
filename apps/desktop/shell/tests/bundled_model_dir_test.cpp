// Where the application looks for its own copy of the speech model.
#include "apps/desktop/shell/platform.h"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"

namespace vorlane::shell::platform {
namespace bundled_model_dir_test {

namespace fs = std::filesystem;
using Path = std::optional<fs::path>;

TEST(BundledModelDir, VariableThenBundleResourcesThenTheExecutablesFolder) {
  base::testing::TempDir dir;
  fs::create_directories(dir / "Vorlane.app/Contents/MacOS");
  fs::create_directories(dir / "Vorlane.app/Contents/Resources");
  fs::create_directories(dir / "plain/bin");
  fs::create_directories(dir / "models");
  fs::create_directories(dir / "NoRes.app/Contents/MacOS");
  const fs::path bundled_exe = dir / "Vorlane.app/Contents/MacOS/vorlane";
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    Path executable;
    Path expected;
  } cases[] = {
      {"bundle", std::nullopt, bundled_exe, dir / "Vorlane.app/Contents/Resources"},
      {"plain folder", std::nullopt, dir / "plain/bin/vorlane", dir / "plain/bin"},
      {"variable wins", (dir / "models").string(), bundled_exe, dir / "models"},
      {"empty variable is ignored", "", bundled_exe, dir / "Vorlane.app/Contents/Resources"},
      {"missing variable folder: no bundle either", (dir / "gone").string(), bundled_exe,
       std::nullopt},
      {"bundle without Resources", std::nullopt, dir / "NoRes.app/Contents/MacOS/vorlane",
       std::nullopt},
      {"bare name runs in the current folder", std::nullopt, fs::path("vorlane"), fs::path(".")},
      {"no executable", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bundled_model_dir_from(c.variable, c.executable), c.expected) << c.name;
}

}  // namespace bundled_model_dir_test
}  // namespace vorlane::shell::platform
