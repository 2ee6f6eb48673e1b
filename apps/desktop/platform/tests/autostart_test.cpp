#include "apps/desktop/platform/autostart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "apps/desktop/platform/tests/child_process.h"
#include "base/file.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vorlane::autostart::SystemAutostart;

// Reads a property list with Python's plistlib; gives its keys in order and the values, as
// JSON, or "" when Python is missing or the file does not parse.
std::string read_plist(const fs::path& file) {
  if (!fs::exists("/usr/bin/python3")) return "";
  std::string command =
      "/usr/bin/python3 -c 'import json, plistlib, sys\n"
      "d = plistlib.load(open(sys.argv[1], \"rb\"))\n"
      "print(json.dumps([list(d), d[\"Label\"], d[\"ProgramArguments\"], d[\"RunAtLoad\"]]))' '" +
      file.string() + "' 2>/dev/null";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  ::pclose(pipe);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string expected_plist_json(std::string_view label, std::string_view program) {
  return "[[\"Label\", \"ProgramArguments\", \"RunAtLoad\"], " + json_string(label) + ", [" +
         json_string(program) + "], true]";
}

class AutostartTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs /usr/bin/python3 for plistlib";
    home_env_.emplace("HOME", home_.string());
  }
  void TearDown() override { home_env_.reset(); }

  fs::path agent_file() { return home_ / "Library/LaunchAgents/Vorlane.plist"; }

  base::testing::TempDir temp_{"vorlane-autostart-test-"};
  fs::path home_ = temp_.path();
  std::optional<base::testing::ScopedEnv> home_env_;
};

TEST_F(AutostartTest, SwitchIsTheLaunchAgentFile) {
  auto autostart = SystemAutostart::create();
  ASSERT_TRUE(autostart) << autostart.error();
  EXPECT_EQ(autostart->app_path(), fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(autostart->is_enabled(), false);

  ASSERT_TRUE(autostart->set_enabled(true));  // makes the missing folders
  EXPECT_EQ(autostart->is_enabled(), true);
  EXPECT_EQ(read_plist(agent_file()), expected_plist_json("Vorlane", autostart->app_path()));
  auto first = base::read_file(agent_file());
  ASSERT_TRUE(autostart->set_enabled(true));
  EXPECT_EQ(base::read_file(agent_file()), first);

  ASSERT_TRUE(autostart->set_enabled(false));
  EXPECT_EQ(autostart->is_enabled(), false);
  EXPECT_TRUE(autostart->set_enabled(false));

  ASSERT_TRUE(autostart->set_enabled(true));
  fs::remove(agent_file());  // removed by hand
  EXPECT_EQ(autostart->is_enabled(), false);
}

TEST_F(AutostartTest, LinkThatLeadsNowhereIsNotALaunchAgent) {
  auto autostart = SystemAutostart::create();
  ASSERT_TRUE(autostart);
  fs::create_directories(agent_file().parent_path());
  fs::create_symlink(home_ / "gone.plist", agent_file());
  EXPECT_EQ(autostart->is_enabled(), false);
  ASSERT_TRUE(autostart->set_enabled(true));  // the link is replaced by the file
  EXPECT_EQ(autostart->is_enabled(), true);
  EXPECT_FALSE(fs::is_symlink(agent_file()));
  EXPECT_EQ(read_plist(agent_file()), expected_plist_json("Vorlane", autostart->app_path()));
}

TEST_F(AutostartTest, FailureToWriteIsReported) {
  auto autostart = SystemAutostart::create();
  ASSERT_TRUE(autostart);
  // A file where the folder should be.
  ASSERT_TRUE(base::write_new_file(home_ / "Library", "not a folder"));
  auto done = autostart->set_enabled(true);
  ASSERT_FALSE(done);
  EXPECT_FALSE(done.error().empty());
  EXPECT_EQ(autostart->is_enabled(), false);
}

TEST_F(AutostartTest, ExecutableReachedThroughALinkIsRegisteredByItsRealPathEvenWithMarkup) {
  // A copy of the helper in a folder whose name holds XML's special characters, started
  // through a symbolic link elsewhere.
  fs::path odd = home_ / "apps & <tools>";
  fs::create_directories(odd);
  fs::copy_file(PLATFORM_TEST_HELPER, odd / "vorlane");
  fs::permissions(odd / "vorlane", fs::perms::owner_all);
  fs::create_symlink(odd / "vorlane", home_ / "link");

  platform_test::ChildProcess child({(home_ / "link").string(), "autostart-on"},
                                    {{"HOME", home_.string()}});
  auto printed = child.read_line();
  EXPECT_EQ(child.wait(), 0) << printed.value_or("");
  EXPECT_EQ(printed, (odd / "vorlane").string());
  EXPECT_EQ(read_plist(agent_file()), expected_plist_json("Vorlane", (odd / "vorlane").string()));
}

TEST_F(AutostartTest, PropertyListEscapesLabelAndProgram) {
  ASSERT_TRUE(base::write_new_file(
      home_ / "agent.plist",
      vorlane::autostart::launch_agent_plist("A&B <C>", "/Apps/R&D/<x>/\"q\" 'v'")));
  EXPECT_EQ(read_plist(home_ / "agent.plist"),
            expected_plist_json("A&B <C>", "/Apps/R&D/<x>/\"q\" 'v'"));
}

}  // namespace
