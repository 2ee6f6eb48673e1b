// The real `vorlane` executable on the simulated desktop: a scripted hold of Right Ctrl over
// recorded speech ends with the transcript pasted into the focused application.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "apps/desktop/platform/tests/child_process.h"
#include "base/file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kReceived = "[vorlane] focused app received: ";

class ScriptedRun : public testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::make_unique_dir(fs::temp_directory_path(), "vorlane-app-test-");
    ASSERT_TRUE(dir) << dir.error();
    dir_ = *dir;
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path write_script(std::string_view json) {
    auto path = dir_ / "desktop.json";
    std::ofstream(path) << json;
    return path;
  }

  // Runs the executable to its end (killed after a minute); gives what it said it received.
  std::optional<std::string> run(const fs::path& script, int& exit_code) {
    platform_test::ChildProcess child(
        {VORLANE_EXECUTABLE},
        {{"VORLANE_SIM_SCRIPT", script.string()},
         {"VORLANE_PARAKEET_MODEL_DIR",
          (fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal").string()},
         {"XDG_CONFIG_HOME", (dir_ / "config").string()},
         {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
         {"HOME", dir_.string()}});
    if (!child.started()) return std::nullopt;
    child.close_stdin();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::optional<std::string> received;
    while (auto line = child.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
               deadline - std::chrono::steady_clock::now()))) {
      if (line->starts_with(kReceived)) received = line->substr(kReceived.size());
    }
    if (std::chrono::steady_clock::now() >= deadline) child.kill_hard();
    exit_code = child.wait();
    return received;
  }

  fs::path dir_;
};

TEST_F(ScriptedRun, HeldHotkeyOverSpeechPastesTheTranscriptAndExitsCleanly) {
  // The recording lasts 2.8 s; the first run's settings bind "Right Ctrl" (key code 62).
  const fs::path speech =
      fs::path(VORLANE_SOURCE_DIR) / "core" / "tests" / "stt" / "fixtures" / "speech.wav";
  auto script = write_script(R"({
    "microphone": {"wav": ")" +
                             speech.string() + R"("},
    "focused_app": {"name": "Notes", "document": ""},
    "keys": [{"at_ms": 300, "press": 62}, {"at_ms": 3300, "release": 62}],
    "quit_after_ms": 3800
  })");
  int exit_code = -1;
  auto received = run(script, exit_code);
  ASSERT_TRUE(received) << "no report of the focused application's document";
  EXPECT_EQ(*received, "hello world, it costs 10.");
  EXPECT_EQ(exit_code, 0);
}

TEST_F(ScriptedRun, BadScriptStopsWithAnErrorStatus) {
  auto script = write_script(R"({"keyz": []})");
  int exit_code = -1;
  EXPECT_FALSE(run(script, exit_code));
  EXPECT_EQ(exit_code, 1);
}

}  // namespace
