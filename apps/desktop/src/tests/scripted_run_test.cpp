// The real `vorlane` executable on the simulated desktop: scripted holds of Right Ctrl over
// recorded speech, what the run reports at its end, its exit status, and quitting on signals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "apps/desktop/platform/tests/child_process.h"
#include "base/file.h"
#include "base/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Contains;
using testing::HasSubstr;

constexpr std::string_view kReceived = "[vorlane] focused app received: ";
constexpr std::string_view kStatus = "[vorlane] engine status: ";
constexpr std::string_view kSentence = "hello world, it costs 10.";

struct Outcome {
  int exit_code = -1;
  std::vector<std::string> lines;  // standard output and error, interleaved
  std::optional<std::string> received;
  std::optional<std::string> status;
  bool timed_out = false;
};

class ScriptedRun : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
  }

  fs::path write_script(std::string_view json) {
    auto path = dir_ / "desktop.json";
    std::ofstream(path) << json;
    return path;
  }

  // The recording lasts 2.8 s; the first run's settings bind "Right Ctrl" (key code 62).
  static std::string speech() {
    return (fs::path(VORLANE_SOURCE_DIR) / "core" / "tests" / "stt" / "fixtures" / "speech.wav")
        .string();
  }

  // Runs the executable to its end (killed after a minute), its standard error joined to its
  // output. `on_line` sees every line with the process id.
  Outcome run(const fs::path& script,
              const std::function<void(const std::string&, pid_t)>& on_line = {},
              std::map<std::string, std::string> env = {}) {
    env.insert({{"VORLANE_SIM_SCRIPT", script.string()},
                {"VORLANE_PARAKEET_MODEL_DIR",
                 (fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal").string()},
                {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                {"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                {"HOME", dir_.string()}});
    // exec keeps the process id, so signals reach vorlane itself.
    platform_test::ChildProcess child({"/bin/sh", "-c", "exec \"$0\" 2>&1", VORLANE_EXECUTABLE},
                                      env);
    Outcome out;
    if (!child.started()) return out;
    child.close_stdin();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (auto line = child.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
               deadline - std::chrono::steady_clock::now()))) {
      if (line->starts_with(kReceived)) out.received = line->substr(kReceived.size());
      if (line->starts_with(kStatus)) out.status = line->substr(kStatus.size());
      if (on_line) on_line(*line, child.pid());
      out.lines.push_back(std::move(*line));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      out.timed_out = true;
      child.kill_hard();
    }
    out.exit_code = child.wait();
    return out;
  }

  base::testing::TempDir temp_{"vorlane-app-test-"};
  fs::path dir_ = temp_.path();
};

TEST_F(ScriptedRun, HeldHotkeyOverSpeechPastesTheTranscriptAndReportsTheStatus) {
  auto script = write_script(R"({
    "microphone": {"wav": ")" +
                             speech() + R"("},
    "focused_app": {"name": "Notes", "document": ""},
    "keys": [{"at_ms": 300, "press": 62}, {"at_ms": 3300, "release": 62}],
    "quit_after_ms": 3800,
    "expect": {"pasted": "hello world, it costs 10."}
  })");
  // A settings folder an earlier version left open to everyone.
  const fs::path folder = dir_ / "config" / "vorlane";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  auto out = run(script);
  ASSERT_TRUE(out.received) << "no report of the focused application's document";
  EXPECT_EQ(*out.received, kSentence);
  ASSERT_TRUE(out.status);
  EXPECT_FALSE(out.status->empty());
  EXPECT_EQ(out.exit_code, 0);
  // The transcript went into a history only the user can read.
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(folder / "history.jsonl").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

// Nothing is placed beside the executable: without a folder named, the model is the one in the
// user model folder, where a download leaves it.
TEST_F(ScriptedRun, WithoutAModelFolderNamedTheUserModelFolderIsUsed) {
  const fs::path user_model = dir_ / "data" / "Vorlane" / "models" / "parakeet-ultra-0.6b-v3-int8";
  fs::create_directories(user_model);
  for (const auto& file :
       fs::directory_iterator(fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal"))
    fs::copy_file(file.path(), user_model / file.path().filename());
  auto script = write_script(R"({
    "microphone": {"wav": ")" +
                             speech() + R"("},
    "keys": [{"at_ms": 300, "press": 62}, {"at_ms": 3300, "release": 62}],
    "quit_after_ms": 3800,
    "expect": {"pasted": "hello world, it costs 10."}
  })");
  // Empty values name no folder.
  auto out =
      run(script, {}, {{"VORLANE_PARAKEET_MODEL_DIR", ""}, {"VORLANE_BUNDLED_MODEL_DIR", ""}});
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.received, kSentence);
  EXPECT_THAT(out.lines, Contains("[local-stt] using cache at " + user_model.string()));
}

TEST_F(ScriptedRun, UnmetExpectationsAreNamedAndFailTheRun) {
  // No microphone: the press finds no input device and nothing is pasted.
  auto script = write_script(R"({
    "pasteboard": {"text": "mine"},
    "keys": [{"at_ms": 100, "press": 62}, {"at_ms": 400, "release": 62}],
    "quit_after_ms": 600,
    "expect": {"pasted": "something", "pasteboard": "theirs", "status": "no such status"}
  })");
  auto out = run(script);
  EXPECT_EQ(out.exit_code, 2);
  EXPECT_EQ(out.received, "");
  ASSERT_TRUE(out.status) << "a run without a paste still reports the engine's status";
  EXPECT_THAT(out.lines, Contains(R"([vorlane] desktop script: expected the focused app to )"
                                  R"(receive "something", got "")"));
  EXPECT_THAT(out.lines, Contains(R"([vorlane] desktop script: expected the pasteboard to )"
                                  R"(hold "theirs", got "mine")"));
  EXPECT_THAT(out.lines, Contains(R"([vorlane] desktop script: expected the engine status )"
                                  R"("no such status", got ")" +
                                  *out.status + "\""));
}

TEST_F(ScriptedRun, RunWithoutExpectationsEndsWellWithoutAPaste) {
  auto script = write_script(R"({"keys": [{"at_ms": 100, "press": 62}], "quit_after_ms": 300})");
  auto out = run(script);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.received, "");
  EXPECT_TRUE(out.status);
}

TEST_F(ScriptedRun, QuitWhileTheHotkeyIsHeldReleasesTheRecording) {
  auto script = write_script(R"({
    "microphone": {"wav": ")" +
                             speech() + R"("},
    "pasteboard": {"text": "mine"},
    "keys": [{"at_ms": 300, "press": 62}, {"at_ms": 30000, "release": 62}],
    "quit_after_ms": 2000,
    "expect": {"pasted": "hello world, it costs 10.", "pasteboard": "mine"}
  })");
  // Without the release the recording would never end: nothing pasted, and the run would wait
  // for the engine until its limit.
  auto out = run(script);
  EXPECT_FALSE(out.timed_out);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.received, kSentence);
}

// A quit signal while the paste's restore is pending: the process waits for the job and the
// restore, so the user's own pasteboard text comes back, and it reports as a scripted quit does.
TEST_F(ScriptedRun, QuitSignalsWaitForThePasteAndItsRestore) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    auto script = write_script(R"({
      "microphone": {"wav": ")" +
                               speech() + R"("},
      "pasteboard": {"text": "mine"},
      "keys": [{"at_ms": 300, "press": 62}, {"at_ms": 3300, "release": 62}],
      "expect": {"pasted": "hello world, it costs 10.", "pasteboard": "mine"}
    })");
    bool sent = false;
    auto out = run(script, [&](const std::string& line, pid_t pid) {
      // Written once the transcript is in, just before it is pasted.
      if (!sent && line.find("local STT ok") != std::string::npos) {
        ::kill(pid, signal);
        sent = true;
      }
    });
    ASSERT_TRUE(sent);
    EXPECT_FALSE(out.timed_out);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.received, kSentence);
    EXPECT_THAT(out.lines, Contains(HasSubstr("quitting on signal")));
  }
}

TEST_F(ScriptedRun, WithoutAudioServerOnlyOurOwnLinesSayWhatIsWrong) {
  // The runtime folder is private, so no sound server is found; real devices are probed.
  auto script = write_script(R"({"keys": [{"at_ms": 100, "press": 62}], "quit_after_ms": 300})");
  auto out = run(script, {}, {{"VORLANE_AUDIO_HOST", "portaudio"}, {"PULSE_SERVER", "none"}});
  EXPECT_EQ(out.exit_code, 0);
  ASSERT_FALSE(out.lines.empty());
  for (const auto& line : out.lines)
    EXPECT_TRUE(line.starts_with("[")) << "not one of ours: \"" << line << "\"";
  EXPECT_THAT(out.lines, Contains(HasSubstr("No input device available")));
}

TEST_F(ScriptedRun, BadScriptStopsWithAnErrorStatusAndSaysWhere) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{\n  \"keys\": [\n    {\"at_ms\": 1,}\n  ]\n}\n",
       "the script is not valid JSON at line 3, column 17: syntax error while parsing object key - "
       "unexpected '}'; expected string literal"},
      // A number beyond a double once ended the process with an uncaught exception.
      {"1e900", "the script is not valid JSON: number overflow parsing '1e900'"},
  };
  for (const auto& [json, error] : cases) {
    SCOPED_TRACE(json);
    auto script = write_script(json);
    auto out = run(script);
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_FALSE(out.received);
    EXPECT_THAT(out.lines, Contains("[vorlane] desktop script " + script.string() + ": " +
                                    std::string(error)));
  }
}

}  // namespace
