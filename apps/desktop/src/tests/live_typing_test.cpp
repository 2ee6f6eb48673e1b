// Typing into the real `vorlane` window on a private Xvfb through the SDL2 backend: the pointer
// opens the dictionary page and its word dialog at the places the app's own frame trace reports,
// xdotool types into the word field on a keyboard with the Portuguese letters, Return saves, and
// the settings file holds the word exactly as typed (Python's TOML reader reads it).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/platform/tests/child_process.h"
#include "base/file.h"
#include "base/testing/command_output.h"
#include "base/testing/eventually.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "quon/window/testing/xvfb.h"

namespace vorlane::app {
namespace live_typing_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::command_output;
using base::testing::eventually;
using nlohmann::json;

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// The frame trace a live `--native --trace` run writes as it draws, read as it grows: where each
// keyed element lies now (points from the window's top left, one pixel a point under SDL) and
// whether the last frame written was still moving.
class TraceReader {
 public:
  explicit TraceReader(fs::path file) : file_(std::move(file)) {}

  // The element's place once it is on screen and nothing moves any more; none before.
  std::optional<Rect> settled(const std::string& key) {
    read_new_lines();
    const auto id = ids_.find(key);
    if (animating_ || id == ids_.end()) return std::nullopt;
    const auto rect = rects_.find(id->second);
    if (rect == rects_.end()) return std::nullopt;
    return rect->second;
  }

 private:
  // Only whole lines: the last one may still be being written.
  void read_new_lines() {
    std::ifstream in(file_, std::ios::binary);
    in.seekg(std::streamoff(read_));
    std::string line;
    while (std::getline(in, line) && !in.eof()) {
      read_ += line.size() + 1;
      const json frame = json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (!frame.is_object() || frame.value("type", "") == "header") continue;
      // A descriptor's name is the element's path; its last step is the key.
      for (const json& m : frame.value("m", json::array())) {
        const std::string path = m.value("nm", "");
        ids_[path.substr(path.rfind('/') + 1)] = m.value("id", int64_t{0});
      }
      for (const json& e : frame.value("e", json::array()))
        rects_[e[0].get<int64_t>()] = {e[1].get<double>(), e[2].get<double>(), e[3].get<double>(),
                                       e[4].get<double>()};
      for (const json& gone : frame.value("g", json::array()))
        rects_.erase(gone.get<int64_t>());
      animating_ = frame.contains("quality") && frame["quality"].value("animating", true);
    }
  }

  fs::path file_;
  size_t read_ = 0;
  std::map<std::string, int64_t> ids_;
  std::map<int64_t, Rect> rects_;
  bool animating_ = true;
};

class LiveTyping : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xdotool", "setxkbmap", "xkbcomp", "python3"})
      if (!quon::window::testing::find_program(tool))
        GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    auto xvfb = quon::window::testing::Xvfb::start("1280x1024x24");
    if (!xvfb) GTEST_SKIP() << xvfb.error();
    xvfb_ = std::move(*xvfb);
    display_.emplace("DISPLAY", xvfb_->display());
    ASSERT_TRUE(load_portuguese_letters()) << "xkbcomp did not load the keymap";
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
    // Onboarding done: the window shows the main view.
    fs::create_directories(dir_ / "config" / "vorlane");
    std::ofstream(config()) << "macos_onboarding_completed = true\n";
  }

  std::map<std::string, std::string> env() const {
    return {{"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()},
            {"HOME", dir_.string()},
            {"QUON_WINDOW_BACKEND", "sdl"},
            {"VORLANE_PARAKEET_MODEL_DIR",
             (fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal").string()},
            {"VORLANE_SIM_SCRIPT", ""}};
  }
  fs::path config() const { return dir_ / "config" / "vorlane" / "config.toml"; }

  // A US keyboard with ã and ç (and their capitals) on two spare keys, as a Portuguese one has
  // them. For a character the keymap lacks, xdotool binds a spare key only while it presses it,
  // and a client that looks the key up after the unbinding (any client, when the machine is
  // busy) gets no character: X key events carry key codes, not characters.
  bool load_portuguese_letters() const {
    fs::create_directories(dir_ / "xkb" / "symbols");
    std::ofstream(dir_ / "xkb" / "symbols" / "letters")
        << "xkb_symbols \"pt\" {\n"
           "  key <FK21> { [ atilde, Atilde ] };\n"
           "  key <FK22> { [ ccedilla, Ccedilla ] };\n"
           "};\n";
    const std::string command = "setxkbmap -print -symbols 'pc+us+letters(pt)' | xkbcomp -w 0 -I'" +
                                (dir_ / "xkb").string() + "' - \"$DISPLAY\" 2>/dev/null";
    return std::system(command.c_str()) == 0;
  }

  // The dictionary terms of the settings file as Python's own TOML reader reads them.
  std::vector<std::string> saved_terms() const {
    const std::string out = command_output(
        "python3 -c 'import json, sys, tomllib; "
        "print(json.dumps(tomllib.load(open(sys.argv[1], \"rb\")).get(\"dictionary_terms\", "
        "[])))' '" +
        config().string() + "' 2>/dev/null");
    const json terms = json::parse(out, nullptr, /*allow_exceptions=*/false);
    if (!terms.is_array()) return {};
    return terms.get<std::vector<std::string>>();
  }

  // A left click at the rectangle's centre, with the pointer moved there first.
  static int click(const std::string& window, const Rect& r) {
    return quon::window::testing::run_program({"xdotool", "mousemove", "--sync", "--window", window,
                                               std::to_string(int(r.x + r.w / 2)),
                                               std::to_string(int(r.y + r.h / 2)), "click", "1"});
  }

  std::unique_ptr<quon::window::testing::Xvfb> xvfb_;
  std::optional<base::testing::ScopedEnv> display_;
  base::testing::TempDir temp_{"vorlane-live-typing-"};
  fs::path dir_ = temp_.path();
};

TEST_F(LiveTyping, TextTypedIntoTheDictionarysWordFieldIsSavedExactlyAsTyped) {
  const std::string word = "São Paulo, ação! ABC";
  const fs::path trace = dir_ / "trace.jsonl", log = dir_ / "vorlane.log";
  platform_test::ChildProcess app(
      {"/bin/sh", "-c", "exec \"$0\" \"$@\" > '" + log.string() + "' 2>&1", VORLANE_EXECUTABLE,
       "--native", "--trace", trace.string()},
      env());
  ASSERT_TRUE(app.started());
  app.close_stdin();
  auto app_log = [&] { return base::read_file(log).value_or(""); };

  // Bounded waits on what the app reports (the server has no clock to step).
  TraceReader frames(trace);
  std::optional<Rect> at;
  auto settled = [&](const char* key, std::chrono::milliseconds limit) {
    return eventually([&] { return (at = frames.settled(key)).has_value(); }, limit);
  };
  ASSERT_TRUE(settled("nav-dict", 60s)) << app_log();
  const std::string window = command_output(
      "timeout 10 xdotool search --sync --onlyvisible --name '^Vorlane$' 2>/dev/null");
  ASSERT_FALSE(window.empty()) << app_log();
  ASSERT_EQ(click(window, *at), 0);
  ASSERT_TRUE(settled("dict-add", 20s)) << app_log();
  ASSERT_EQ(click(window, *at), 0);
  ASSERT_TRUE(settled("dict-input", 20s)) << app_log();
  ASSERT_EQ(click(window, *at), 0);
  // Without a window manager no click gives the X focus: the test does what one would.
  ASSERT_EQ(quon::window::testing::run_program({"xdotool", "windowfocus", "--sync", window}), 0);
  ASSERT_EQ(quon::window::testing::run_program(
                {"env", "LC_ALL=C.UTF-8", "xdotool", "type", "--delay", "30", word}),
            0);
  ASSERT_EQ(quon::window::testing::run_program({"xdotool", "key", "Return"}), 0);

  // The save runs in the background: the file is polled until it holds a term.
  const bool saved = eventually([&] { return !saved_terms().empty(); }, 20s);
  ::kill(app.pid(), SIGTERM);
  EXPECT_EQ(app.wait(), 0) << app_log();
  ASSERT_TRUE(saved) << "the settings file holds no term:\n"
                     << base::read_file(config()).value_or("") << "\n"
                     << app_log();
  EXPECT_EQ(saved_terms(), std::vector<std::string>{word});
}

}  // namespace live_typing_test
}  // namespace vorlane::app
