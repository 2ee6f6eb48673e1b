// The framework preference file: folder names, the exact bytes written (and jq's reading of
// them), lenient reads, quarantine of corrupt files, and saves of two processes at once that
// never leave a partial file.
#include "quon/platform/prefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "base/file.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"

namespace quon::platform {
namespace prefs_test {
namespace {

namespace fs = std::filesystem;
using base::testing::ScopedEnv;

std::string read(const fs::path& p) {
  return base::read_file(p).value_or("<missing>");
}

// What jq makes of a file: its compact form, or "error".
std::string jq(const fs::path& p) {
  const std::string cmd = "jq -c . '" + p.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe))
    out.append(buf, n);
  return ::pclose(pipe) == 0 ? out : "error";
}

TEST(Prefs, FolderNamesOfIdentifiers) {
  struct Case {
    std::string_view identifier, folder;
  } cases[] = {
      {"com.example.notes", "com.example.notes"},
      {"  com.example.notes  ", "com.example.notes"},
      {"team/app:beta", "team_app_beta"},
      {"a\"b*c<d>e?f\\g|h", "a_b_c_d_e_f_g_h"},
      {"tab\there", "tab_here"},
      {"bell\x7f\xc2\x85x", "bell__x"},  // DEL and U+0085 are control characters
      {"notes...", "notes"},
      {"notes. . ", "notes"},
      {"...", "app"},
      {"", "app"},
      {"   ", "app"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(prefs::folder_name(c.identifier), c.folder) << c.identifier;
}

TEST(Prefs, OpenFindsTheFolderFromTheEnvironment) {
  base::testing::TempDir dir;
  {
    ScopedEnv prefs_dir("QUON_PREFS_DIR", (dir.path() / "p").string());
    ScopedEnv home("HOME", (dir.path() / "h").string());
    EXPECT_EQ(Prefs::open("com.example/notes").path(),
              dir.path() / "p" / "com.example_notes" / "prefs.json");
  }
  {
    ScopedEnv prefs_dir("QUON_PREFS_DIR", "");
    ScopedEnv home("HOME", (dir.path() / "h").string());
    EXPECT_EQ(Prefs::open("x").path(),
              dir.path() / "h" / "Library" / "Application Support" / "x" / "prefs.json");
  }
  {
    ScopedEnv prefs_dir("QUON_PREFS_DIR", std::nullopt);
    ScopedEnv home("HOME", "");
    Prefs p = Prefs::open("x");
    EXPECT_EQ(p.path(), std::nullopt);
    EXPECT_TRUE(p.set("playground_side_w", 10.0f)) << "saves succeed without a file";
    EXPECT_EQ(p.get<float>("playground_side_w"), 10.0f);
  }
  EXPECT_TRUE(fs::is_empty(dir.path())) << "opening creates nothing";
}

TEST(Prefs, WritesTheExactFileThatJqReads) {
  base::testing::TempDir dir;
  ScopedEnv prefs_dir("QUON_PREFS_DIR", dir.path().string());
  Prefs p = Prefs::open("com.example.notes");
  const fs::path file = dir.path() / "com.example.notes" / "prefs.json";
  ASSERT_TRUE(p.set("playground_sidebar_w", 231.5f));
  EXPECT_EQ(read(file), "{\n  \"playground_sidebar_w\": 231.5\n}");
  ASSERT_TRUE(p.set("playground_side_w", 300.0f));
  EXPECT_EQ(read(file), "{\n  \"playground_side_w\": 300.0,\n  \"playground_sidebar_w\": 231.5\n}");
  EXPECT_EQ(jq(file), "{\"playground_side_w\":300,\"playground_sidebar_w\":231.5}\n");
  EXPECT_EQ(Prefs::open("com.example.notes").get<float>("playground_sidebar_w"), 231.5f);
  ASSERT_TRUE(p.remove("playground_side_w"));
  ASSERT_TRUE(p.remove("playground_sidebar_w"));
  EXPECT_EQ(read(file), "{}");
  EXPECT_FALSE(p.set("playground_side_w", std::nanf("")));
  EXPECT_EQ(read(file), "{}") << "a value that does not convert changes nothing";
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename(), "prefs.json") << "a temporary file was left";
}

TEST(Prefs, RemovingAnAbsentKeyWritesNothing) {
  base::testing::TempDir dir;
  const fs::path file = dir.path() / "prefs.json";
  Prefs p = Prefs::at(file);
  ASSERT_TRUE(p.set("a", 1.0f));
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  EXPECT_TRUE(p.remove("b"));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(Prefs, ReadsLenientlyAndQuarantinesCorruptFiles) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"{}", true},
      {"{}  \n\n ", true},
      {" \t{ \"b\" : 2 ,\n\"a\":1}", true},
      {"{\"a\": 1, \"a\": 7}", true},
      {"[1, 2]", false},
      {"42", false},
      {"", false},
      {"  \n", false},
      {"{} x", false},
      {"{\"a\": 1", false},
      {"{\"a\": \"\xff\"}", false},
      {"{\"deep\": " + std::string(127, '[') + std::string(127, ']') + "}", true},
      {"{\"deep\": " + std::string(128, '[') + std::string(128, ']') + "}", false},
  };
  for (const auto& c : cases) {
    base::testing::TempDir dir;
    const fs::path file = dir.path() / "prefs.json";
    const fs::path bad = dir.path() / "prefs.json.bad";
    ASSERT_TRUE(base::write_file_atomic(file, c.bytes));
    const prefs::Entries entries = prefs::load(file);
    if (c.valid) {
      EXPECT_EQ(read(file), c.bytes) << "a valid file stays";
      EXPECT_FALSE(fs::exists(bad)) << c.bytes;
    } else {
      EXPECT_TRUE(entries.empty()) << c.bytes;
      EXPECT_FALSE(fs::exists(file)) << c.bytes;
      EXPECT_EQ(read(bad), c.bytes);
    }
  }
  base::testing::TempDir dir;
  const fs::path file = dir.path() / "prefs.json";
  ASSERT_TRUE(base::write_file_atomic(file, "{\"a\": 1, \"b\": \"wide\", \"c\": true, \"a\": 7}"));
  Prefs p = Prefs::at(file);
  EXPECT_EQ(p.get<float>("a"), 7.0f) << "a key given twice keeps its last value";
  EXPECT_EQ(p.get<float>("b"), std::nullopt);
  EXPECT_EQ(p.get<float>("c"), std::nullopt);
  EXPECT_EQ(p.get<float>("d"), std::nullopt);
  // An unreadable file (here a folder) gives nothing and stays; the next save replaces
  // nothing that is not a file.
  const fs::path folder = dir.path() / "folder.json";
  fs::create_directory(folder);
  EXPECT_TRUE(prefs::load(folder).empty());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(dir.path() / "folder.json.bad"));
}

TEST(Prefs, SaveNeverWritesThroughALinkPlantedAtTheTemporaryName) {
  base::testing::TempDir dir;
  const fs::path file = dir.path() / "prefs.json";
  const fs::path victim = dir.path() / "victim";
  ASSERT_TRUE(base::write_file_atomic(victim, "keep"));
  Prefs p = Prefs::at(file);
  // Every temporary name this process could use next.
  for (int n = 0; n < 1000; ++n)
    fs::create_symlink(victim, fs::path(file.string() + "." + std::to_string(::getpid()) + "." +
                                        std::to_string(n) + ".tmp"));
  const auto saved = p.set("a", 1.0f);
  EXPECT_EQ(read(victim), "keep");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, PrefsError::Kind::Io);
  EXPECT_FALSE(fs::exists(file));
}

TEST(Prefs, TwoProcessesSavingAtOnceLeaveOnlyWholeFiles) {
  base::testing::TempDir dir;
  const fs::path file = dir.path() / "prefs.json";
  ASSERT_TRUE(Prefs::at(file).set("w", 0.0f));
  auto child = [&](const char* key) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    Prefs p = Prefs::at(file);
    bool ok = true;
    for (int i = 0; i < 200; ++i)
      ok &= p.set(key, float(i)).has_value();
    ::_exit(ok ? 0 : 1);
  };
  const pid_t a = child("alpha_w"), b = child("beta_w");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Read while they write: every read is a whole file.
  int reads = 0, whole = 0;
  std::optional<int> sa, sb;
  auto reap = [](pid_t pid, std::optional<int>& status) {
    int s = 0;
    if (!status && ::waitpid(pid, &s, WNOHANG) == pid) status = s;
  };
  while (!sa || !sb) {
    reap(a, sa);
    reap(b, sb);
    const auto bytes = base::read_file(file);
    if (!bytes) continue;
    ++reads;
    whole += jq(file) != "error" ? 1 : 0;
  }
  EXPECT_TRUE(WIFEXITED(*sa) && WEXITSTATUS(*sa) == 0);
  EXPECT_TRUE(WIFEXITED(*sb) && WEXITSTATUS(*sb) == 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(whole, reads);
  const std::string last = jq(file);
  // The last rename wins; the other child may have read an earlier value of its rival.
  EXPECT_TRUE(last.find("\"alpha_w\":199") != std::string::npos ||
              last.find("\"beta_w\":199") != std::string::npos)
      << last;
  EXPECT_NE(last.find("\"w\":0"), std::string::npos) << last;
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "prefs.json");
}

}  // namespace
}  // namespace prefs_test
}  // namespace quon::platform
