#include "os/sim/desktop_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/file.h"
#include "base/testing/manual_clock.h"
#include "base/testing/temp_dir.h"
#include "os/appkit/sim.h"
#include "os/cg/event.h"
#include "os/cg/sim.h"
#include "os/sim/microphone_source.h"
#include "os/sim/sim.h"

namespace {

namespace ds = os::sim::desktop_script;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

bool key_down(os::cg::KeyCode key) {
  return os::cg::sim::key_state(os::cg::EventSourceStateId::HidSystemState, key);
}

class DesktopScript : public testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }
};

TEST_F(DesktopScript, ReadsEveryPartAndSortsTheKeysByTime) {
  auto script = ds::parse(R"({
    "microphone": {"wav": "take1.wav"},
    "focused_app": {"name": "Notes", "document": "Hi ", "paste_lag_ms": 30},
    "keys": [{"at_ms": 900, "release": 62}, {"at_ms": 100, "press": 62},
             {"at_ms": 100, "press": 49}],
    "pasteboard": {"text": "mine"},
    "quit_after_ms": 4000,
    "expect": {"pasted": "hello", "status": "Pronto"}
  })",
                          "/scripts");
  ASSERT_TRUE(script) << script.error();
  EXPECT_EQ(script->microphone_wav, fs::path("/scripts/take1.wav"));
  ASSERT_TRUE(script->focused_app);
  EXPECT_EQ(script->focused_app->name, "Notes");
  EXPECT_EQ(script->focused_app->paste_lag, 30ms);
  EXPECT_THAT(script->keys,
              ElementsAre(ds::KeyEvent{100ms, 62, true}, ds::KeyEvent{100ms, 49, true},
                          ds::KeyEvent{900ms, 62, false}));
  EXPECT_EQ(script->quit_after, 4000ms);
  EXPECT_EQ(script->expect.pasted, "hello");
  EXPECT_FALSE(script->expect.pasteboard);
  EXPECT_EQ(script->expect.status, "Pronto");

  ds::apply_setup(*script);
  EXPECT_EQ(os::sim::microphone_source::wav_path(), fs::path("/scripts/take1.wav"));
  EXPECT_EQ(os::cg::sim::focused_app::document(), "Hi ");
  EXPECT_THAT(os::appkit::sim::pasteboard::items(),
              ElementsAre(os::appkit::pasteboard::Item(os::appkit::pasteboard::Text{"mine"})));
}

TEST_F(DesktopScript, AbsoluteWavPathIsKeptAndEveryPartIsOptional) {
  EXPECT_EQ(ds::parse(R"({"microphone": {"wav": "/a/b.wav"}})", "/x")->microphone_wav,
            fs::path("/a/b.wav"));
  auto empty = ds::parse("{}", "/x");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->microphone_wav);
  EXPECT_TRUE(empty->keys.empty());
  EXPECT_FALSE(empty->quit_after);
}

TEST_F(DesktopScript, BadScriptsSayWhatIsWrong) {
  struct Case {
    std::string_view json, error;
  } cases[] = {
      {"{", "the script is not valid JSON at line 1, column 2: syntax error"},
      {"{\n  \"keys\": [\n    {\"at_ms\": 1,}\n", "not valid JSON at line 3, column 17: "},
      {"{\"a\": tru}", "not valid JSON at line 1, column 10: "},
      // Numbers beyond a double are refused by the reader, without a position.
      {"1e900", "the script is not valid JSON: number overflow parsing '1e900'"},
      {R"({"keys": [{"at_ms": -1e400, "press": 1}]})",
       "the script is not valid JSON: number overflow parsing '-1e400'"},
      {"[]", "the script must be an object"},
      {R"({"keyz": []})", "unknown member \"keyz\" in the script"},
      {R"({"keys": {}})", "\"keys\" must be a list"},
      {R"({"keys": [{"at_ms": 1}]})", "\"keys\"[0] needs \"at_ms\" and one of"},
      {R"({"keys": [{"at_ms": 1, "press": 1, "release": 1}]})", "needs \"at_ms\""},
      {R"({"keys": [{"at_ms": -5, "press": 1}]})", "\"keys\"[0].at_ms must be 0 to"},
      {R"({"keys": [{"at_ms": 5, "press": 128}]})", "\"keys\"[0].press must be 0 to 127"},
      {R"({"keys": [{"at_ms": 5, "press": "a"}]})", "\"keys\"[0].press must be an integer"},
      {R"({"quit_after_ms": 1.5})", "\"quit_after_ms\" must be an integer"},
      {R"({"quit_after_ms": -1})", "\"quit_after_ms\" must be 0 to"},
      {R"({"microphone": {"wav": 3}})", "\"microphone.wav\" must be a text"},
      {R"({"focused_app": {"title": ""}})", "unknown member \"title\" in \"focused_app\""},
      {R"({"pasteboard": {"text": 1}})", "\"pasteboard.text\" must be a text"},
      {R"({"expect": {"pasted": null}})", "\"expect.pasted\" must be a text"},
      {R"({"expect": {"document": ""}})", "unknown member \"document\" in \"expect\""},
  };
  for (const auto& c : cases) {
    auto script = ds::parse(c.json, "/");
    ASSERT_FALSE(script) << c.json;
    EXPECT_THAT(script.error(), HasSubstr(c.error)) << c.json;
  }
}

TEST_F(DesktopScript, LoadsTheFileNamedByTheEnvironment) {
  base::testing::TempDir dir("vorlane-script-test-");
  fs::path file = dir.path() / "script.json";
  ASSERT_TRUE(base::write_new_file(file, R"({"microphone": {"wav": "say.wav"}})"));

  ::setenv("VORLANE_SIM_SCRIPT", file.c_str(), 1);
  auto loaded = ds::load_from_environment();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->microphone_wav, dir.path() / "say.wav");

  ::setenv("VORLANE_SIM_SCRIPT", (dir.path() / "missing.json").c_str(), 1);
  auto missing = ds::load_from_environment();
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("missing.json: No such file or directory"));

  ::setenv("VORLANE_SIM_SCRIPT", "", 1);
  auto unset = ds::load_from_environment();
  ASSERT_TRUE(unset);
  EXPECT_FALSE(*unset);
  ::unsetenv("VORLANE_SIM_SCRIPT");
}

TEST_F(DesktopScript, PlayerPressesAndReleasesWhenEventsFallDue) {
  ds::Player player({{100ms, 62, true}, {100ms, 49, true}, {900ms, 62, false}});
  EXPECT_EQ(player.advance_to(99ms), 0u);
  EXPECT_FALSE(key_down(62));
  EXPECT_EQ(player.advance_to(100ms), 2u);
  EXPECT_TRUE(key_down(62));
  EXPECT_TRUE(key_down(49));
  EXPECT_EQ(player.next_due(), 900ms);
  EXPECT_EQ(player.advance_to(5000ms), 1u);
  EXPECT_FALSE(key_down(62));
  EXPECT_TRUE(player.done());
}

TEST_F(DesktopScript, PlaybackWaitsWithItsClock) {
  auto clock = std::make_shared<base::testing::ManualClock>();
  auto playback = ds::Playback::start({{250ms, 62, true}, {1250ms, 62, false}}, clock);
  ASSERT_TRUE(playback);
  EXPECT_EQ(clock->next_sleep(), 250ms);
  EXPECT_FALSE(key_down(62));
  clock->advance(250ms);
  // The next wait begins only once the due press was applied.
  EXPECT_EQ(clock->next_sleep(), 1000ms);
  EXPECT_TRUE(key_down(62));
  clock->advance(1000ms);
  (*playback)->wait();
  EXPECT_FALSE(key_down(62));
}

TEST_F(DesktopScript, StoppedPlaybackLeavesTheRest) {
  // On the real clock: destroyed while waiting a day, it must stop at once.
  auto playback = ds::Playback::start({{24h, 62, true}});
  ASSERT_TRUE(playback);
  (*playback).reset();
  EXPECT_FALSE(key_down(62));
}

}  // namespace
