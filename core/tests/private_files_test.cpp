// The settings folder holds every transcript: it and the files in it are the user's alone,
// whatever the process mask, and folders and files left open by earlier versions are tightened.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/core.h>

#include "base/testing/closed_port.h"
#include "core/config/config.h"
#include "core/history.h"
#include "core/telemetry.h"
#include "core/tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace vorlane;
using vorlane::testing::ConfigHome;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 01000;  // a mode no file has: missing
  return st.st_mode & 0777;
}

class PrivateFiles : public ConfigHome {
 protected:
  void SetUp() override {
    ConfigHome::SetUp();
    // The modes must not depend on a strict mask.
    old_mask_ = ::umask(0);
    telemetry::reset_queue_for_testing();
  }
  void TearDown() override {
    telemetry::reset_queue_for_testing();
    ::umask(old_mask_);
    ConfigHome::TearDown();
  }

  mode_t old_mask_ = 0;
};

TEST_F(PrivateFiles, EveryFileWrittenIsPrivateInAPrivateFolder) {
  // The configuration home itself is missing too: created private as well.
  env_.emplace("XDG_CONFIG_HOME", (root_ / "home").string());
  const fs::path folder = root_ / "home" / "vorlane";

  (void)config::load_config();  // first run: writes the starter file
  ASSERT_TRUE(history::append_transcript("a secret", "fast", 1.0));
  config::Config settings = config::Config::default_config();
  settings.api_token = "tok";
  settings.transcription_endpoint =
      fmt::format("http://127.0.0.1:{}", base::testing::closed_port());
  telemetry::record_local(settings, telemetry::TelemetryEvent::now("fast", true, 2, {}, 1.0));

  EXPECT_EQ(mode_of(root_ / "home"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  for (const char* name : {"config.toml", "history.jsonl", "telemetry-queue.json"})
    EXPECT_EQ(mode_of(folder / name), 0600u) << name;

  ASSERT_TRUE(config::save_config(config::Config::default_config()));
  EXPECT_EQ(mode_of(folder / "config.toml"), 0600u) << "after a save";

  base::write_file_atomic(folder / "config.toml", "privacy_mode = 3\n", 0644);
  (void)config::load_config();
  for (const char* name : {"config.toml.corrupt", "config.toml.corrupt-marker"})
    EXPECT_EQ(mode_of(folder / name), 0600u) << name;
}

TEST_F(PrivateFiles, StartTightensAnOpenFolderAndItsFilesButNoLinkedFile) {
  fs::create_directories(dir());
  ::chmod(dir().c_str(), 0755);
  const std::vector<std::string> names = {"config.toml", "history.jsonl", "telemetry-queue.json",
                                          "config.toml.corrupt", "config.toml.corrupt-marker"};
  for (const auto& name : names)
    ASSERT_TRUE(base::write_file_atomic(dir() / name, "x", 0644));
  const fs::path elsewhere = root_ / "elsewhere.txt";
  ASSERT_TRUE(base::write_file_atomic(elsewhere, "not ours to change", 0644));
  fs::create_symlink(elsewhere, dir() / "link.txt");

  config::tighten_config_dir();

  EXPECT_EQ(mode_of(dir()), 0700u);
  for (const auto& name : names)
    EXPECT_EQ(mode_of(dir() / name), 0600u) << name;
  EXPECT_EQ(mode_of(elsewhere), 0644u) << "a link's target is left alone";
  EXPECT_TRUE(logs_.lines().empty());
}

TEST_F(PrivateFiles, TighteningAMissingFolderCreatesNothing) {
  config::tighten_config_dir();
  EXPECT_FALSE(fs::exists(dir()));
  EXPECT_TRUE(logs_.lines().empty());
}

TEST_F(PrivateFiles, ACorruptFileIsReportedOnceWithTheRefusedSaves) {
  fs::create_directories(dir());
  base::write_file_atomic(dir() / "config.toml", "privacy_mode = 3\n");
  for (int i = 0; i < 3; ++i)
    (void)config::load_config();
  ASSERT_EQ(logs_.lines().size(), 2u);
  EXPECT_TRUE(logs_.lines()[0].starts_with("[vorlane] Failed to parse config: "));
  EXPECT_TRUE(logs_.lines()[1].starts_with("[vorlane] Settings will not be saved while "));

  // Another fault in the same file is news.
  base::write_file_atomic(dir() / "config.toml", "hotkey = \n");
  (void)config::load_config();
  EXPECT_EQ(logs_.lines().size(), 4u);
}

}  // namespace
