#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fatal.h"
#include "base/file.h"
#include "base/log.h"
#include "base/thread.h"

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = *base::make_unique_dir(fs::temp_directory_path(), "base-test-"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

using FileTest = TempDir;

TEST_F(FileTest, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
  fs::path file = dir_ / "settings.toml";
  ASSERT_TRUE(base::write_file_atomic(file, "old contents that are long"));
  ASSERT_TRUE(base::write_file_atomic(file, "new"));
  EXPECT_EQ(*base::read_file(file), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FileTest, AtomicWriteIntoMissingFolderFails) {
  auto r = base::write_file_atomic(dir_ / "missing" / "f", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
}

TEST_F(FileTest, ReadMissingFileGivesSystemReason) {
  EXPECT_EQ(base::read_file(dir_ / "nope").error(), "No such file or directory");
}

TEST_F(FileTest, PrivateDirRefusesSymlinksAndOpenModes) {
  fs::path ok = dir_ / "ok";
  ASSERT_TRUE(base::ensure_private_dir(ok));
  struct stat st {};
  ASSERT_EQ(::stat(ok.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(base::ensure_private_dir(ok));  // existing private folder is fine

  fs::path link = dir_ / "link";
  fs::create_directory_symlink(ok, link);
  EXPECT_FALSE(base::ensure_private_dir(link));

  fs::path open = dir_ / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  EXPECT_FALSE(base::ensure_private_dir(open));
}

TEST_F(FileTest, NewFileIsExclusiveAndPrivate) {
  fs::path f = dir_ / "a.wav";
  ASSERT_TRUE(base::write_new_file(f, "RIFF"));
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(base::write_new_file(f, "again"));
  fs::create_symlink(f, dir_ / "b.wav");
  EXPECT_FALSE(base::write_new_file(dir_ / "b.wav", "x"));
  EXPECT_EQ(*base::read_file(f), "RIFF");
}

TEST(Thread, NamesAreCutTo15BytesAtCharacterBoundaries) {
  EXPECT_EQ(base::os_thread_name("vorlane-engine"), "vorlane-engine");
  EXPECT_EQ(base::os_thread_name("vorlane-single-instance"), "vorlane-single-");
  EXPECT_EQ(base::os_thread_name("aaaaaaaaaaaaaaé"), "aaaaaaaaaaaaaa");  // é would straddle byte 15
}

TEST(Thread, SpawnedThreadCarriesFullAndKernelNames) {
  std::string full, kernel;
  auto t = base::spawn_named("vorlane-audio-level", [&] {
    full = base::current_thread_name();
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    kernel = buf;
  });
  ASSERT_TRUE(t);
  t->join();
  EXPECT_EQ(full, "vorlane-audio-level");
  EXPECT_EQ(kernel, "vorlane-audio-l");
}

TEST(Log, EachLineIsWrittenWholeWithItsPrefix) {
  std::vector<std::string> lines;
  base::set_log_sink([&](std::string_view line) { lines.emplace_back(line); });
  base::log("[audio] ", "opened {} at {} Hz", "Mic", 48000);
  base::log_line("[vorlane] ", "already ends\n");
  base::set_log_sink({});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[audio] opened Mic at 48000 Hz\n");
  EXPECT_EQ(lines[1], "[vorlane] already ends\n");
}

TEST(Log, GoesToStandardErrorWithoutSink) {
  testing::internal::CaptureStderr();
  base::log("[paste] ", "{} bytes", 12);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[paste] 12 bytes\n");
}

TEST(FatalDeathTest, WritesTheExactMessageAndAborts) {
  EXPECT_DEATH(base::fatal("cannot continue: reason"), "^cannot continue: reason\n$");
}

}  // namespace
