// `vorlane` on a live X11 desktop: a private Xvfb and a private PulseAudio server, espeak-ng's
// speech in the pipe source that is the default microphone, Right Ctrl held and let go through
// XTest, and an xterm of the test's own as the application that has the focus. The xterm pastes
// the CLIPBOARD selection on Ctrl+V into a file; afterwards the user's earlier clipboard text is
// back on the selection (xclip reads it).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/platform/tests/child_process.h"
#include "base/file.h"
#include "base/testing/command_output.h"
#include "base/testing/eventually.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "os/tests/coreaudio/pulse_server.h"
#include "quon/window/testing/xvfb.h"

namespace vorlane::app {
namespace live_desktop_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::command_output;
using base::testing::eventually;

// Raw 48 kHz mono 16-bit samples of a sentence spoken by espeak-ng.
std::string speech_samples(const fs::path& dir, const std::string& sentence) {
  const fs::path wav = dir / "speech.wav", raw = dir / "speech.raw";
  const std::string command =
      "espeak-ng -v en -s 150 -w '" + wav.string() + "' '" + sentence + "' && sox -R '" +
      wav.string() + "' -r 48000 -c 1 -e signed-integer -b 16 -t raw '" + raw.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return base::read_file(raw).value_or("");
}

// Feeds the pipe source in real time: silence, and the speech once asked for.
class Microphone {
 public:
  explicit Microphone(const fs::path& fifo) {
    ::signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < 1000 && fd_ < 0; ++i) {
      fd_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd_ < 0) std::this_thread::sleep_for(10ms);
    }
    thread_ = std::thread([this] { run(); });
  }
  ~Microphone() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void say(std::string samples) {
    std::lock_guard lock(mutex_);
    pending_ = std::move(samples);
    at_ = 0;
  }
  bool said() {
    std::lock_guard lock(mutex_);
    return at_ >= pending_.size();
  }

 private:
  void run() {
    constexpr size_t kChunk = 48000 / 100 * 2;  // 10 ms
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
      std::string chunk(kChunk, '\0');
      {
        std::lock_guard lock(mutex_);
        const size_t n = std::min(kChunk, pending_.size() - at_);
        chunk.replace(0, n, pending_, at_, n);
        at_ += n;
      }
      (void)!::write(fd_, chunk.data(), chunk.size());
      next += 10ms;
      std::this_thread::sleep_until(next);
    }
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string pending_;
  size_t at_ = 0;
  std::thread thread_;
};

// A key on the X server's keyboard through XTest, as the user's hand presses it.
int key(const char* keysym, bool down) {
  return quon::window::testing::run_program({"xdotool", down ? "keydown" : "keyup", keysym});
}

class LiveDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xterm", "xclip", "xdotool", "espeak-ng", "sox", "pulseaudio"})
      if (!quon::window::testing::find_program(tool))
        GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    auto xvfb = quon::window::testing::Xvfb::start("1280x1024x24");
    if (!xvfb) GTEST_SKIP() << xvfb.error();
    xvfb_ = std::move(*xvfb);
    display_.emplace("DISPLAY", xvfb_->display());
    if (std::string failed = pulse_.start(); !failed.empty()) GTEST_SKIP() << failed;
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
    fs::create_directories(dir_ / "config" / "vorlane");
    std::ofstream(dir_ / "config" / "vorlane" / "config.toml")
        << "hotkey = \"Right Ctrl\"\nmacos_onboarding_completed = true\n";
  }

  std::map<std::string, std::string> env(const fs::path& model) const {
    return {{"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()},
            {"QUON_WINDOW_BACKEND", "sdl"},
            {"VORLANE_PARAKEET_MODEL_DIR", model.string()},
            {"VORLANE_SIM_SCRIPT", ""}};
  }

  std::unique_ptr<quon::window::testing::Xvfb> xvfb_;
  std::optional<base::testing::ScopedEnv> display_;
  os::coreaudio::testing_support::PulseServer pulse_;
  base::testing::TempDir temp_{"vorlane-live-"};
  fs::path dir_ = temp_.path();
};

TEST_F(LiveDesktop, HoldingRightCtrlPastesTheSpeechIntoTheFocusedXtermAndRestoresTheClipboard) {
  // The real model when scripts/test prepared it, else the stand-in, which answers one fixed
  // sentence to any speech.
  const char* real = std::getenv("VORLANE_REAL_MODEL_DIR");
  const std::string sentence = "We need 12 chairs for the meeting on Friday.";
  const fs::path model =
      real && *real ? fs::path(real) : fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal";
  // The real model writes the spoken "12" as digits or as a word; either is what was said.
  const std::vector<std::string> expected =
      real && *real
          ? std::vector<std::string>{sentence, "We need twelve chairs for the meeting on Friday."}
          : std::vector<std::string>{"hello world, it costs 10."};
  const std::string speech = speech_samples(dir_, sentence);
  ASSERT_FALSE(speech.empty()) << "espeak-ng and sox made no speech";
  Microphone mic(pulse_.fifo());
  ASSERT_TRUE(mic.ok());

  // The application the user dictates into: an xterm that pastes CLIPBOARD on Ctrl+V into a file.
  const fs::path received = dir_ / "received.txt";
  const auto xterm_path = quon::window::testing::find_program("xterm");
  ASSERT_TRUE(xterm_path) << "xterm is not installed (scripts/setup installs it)";
  platform_test::ChildProcess xterm(
      {*xterm_path, "-class", "DictationTarget", "-u8", "-xrm",
       "*VT100.translations: #override Ctrl<Key>v: insert-selection(CLIPBOARD)", "-e", "sh", "-c",
       "stty raw -echo; exec cat > '" + received.string() + "'"},
      {{"LANG", "C.UTF-8"}});
  ASSERT_TRUE(xterm.started());
  // Only a viewable window takes the focus: the search waits until the xterm has mapped its own.
  ASSERT_EQ(quon::window::testing::run_program({"timeout", "10", "xdotool", "search", "--sync",
                                                "--onlyvisible", "--class", "DictationTarget",
                                                "windowfocus"}),
            0);
  // What the user had copied before.
  const std::string earlier = "o que o usuário copiou";
  ASSERT_EQ(std::system(("printf '%s' '" + earlier + "' | xclip -selection clipboard -i").c_str()),
            0);

  platform_test::ChildProcess app({"/bin/sh", "-c", "exec \"$0\" 2>&1", VORLANE_EXECUTABLE},
                                  env(model));
  ASSERT_TRUE(app.started());
  app.close_stdin();
  std::string output;
  // Whether the app logs a line with the text within the time.
  auto read_until = [&](const std::string& wanted, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
      auto line = app.read_line(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
      if (!line) return false;
      output += *line + "\n";
      if (line->find(wanted) != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(read_until("uses key-state polling", 30s)) << output;
  // The Vorlane window shows, activated as a launched application's window is; the user gives
  // the focus back to the xterm.
  ASSERT_EQ(
      quon::window::testing::run_program({"timeout", "10", "xdotool", "search", "--sync",
                                          "--onlyvisible", "--name", "^Vorlane$", "getwindowname"}),
      0);
  ASSERT_EQ(quon::window::testing::run_program(
                {"xdotool", "search", "--class", "DictationTarget", "windowfocus"}),
            0);

  ASSERT_EQ(key("Control_R", true), 0);
  mic.say(std::string(48000 / 2 * 2, '\0') + speech + std::string(48000 / 2 * 2, '\0'));
  ASSERT_TRUE(eventually([&] { return mic.said(); }, 30s));
  ASSERT_EQ(key("Control_R", false), 0);

  // The paste follows the transcript at once; the real model takes longer than the stand-in.
  const bool transcribed = read_until("local STT ok", real && *real ? 60s : 15s);
  const bool pasted =
      transcribed &&
      eventually(
          [&] { return std::ranges::count(expected, base::read_file(received).value_or("")) > 0; },
          5s);
  // The earlier text comes back once the restore delay (under 3 s for this text) is over.
  const bool restored = eventually(
      [&] { return command_output("xclip -selection clipboard -o 2>/dev/null") == earlier; }, 5s);
  ::kill(app.pid(), SIGTERM);
  while (auto line = app.read_line(10s))
    output += *line + "\n";
  EXPECT_EQ(app.wait(), 0) << output;
  ::kill(xterm.pid(), SIGTERM);
  (void)xterm.wait();
  EXPECT_TRUE(pasted) << "the xterm received \"" << base::read_file(received).value_or("") << "\"\n"
                      << output;
  EXPECT_TRUE(restored) << "the clipboard holds \""
                        << command_output("xclip -selection clipboard -o 2>/dev/null") << "\"";
}

}  // namespace live_desktop_test
}  // namespace vorlane::app
