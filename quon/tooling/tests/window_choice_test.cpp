// The window choice of a tooling run, the nothing-headless test, the application identifier
// and the title bar's geometry.
#include "quon/tooling/window_choice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/tooling/chrome.h"

namespace quon::tooling {
namespace {

// Records what the choice asked of the windows.
struct Windows final : ToolingWindows {
  std::vector<std::string> names;
  std::vector<std::string> calls;
  bool own_native = false;  // the chosen window adds --native to its options

  std::vector<std::string> keys() const override { return names; }
  void run_desktop(size_t chosen, const Args&, bool pass) override {
    calls.push_back("desktop " + names[chosen] + (pass ? " pass" : ""));
  }
  Args prepare(size_t, const Args& args) override {
    Args own = args;
    own.native |= own_native;
    return own;
  }
  void run_live(size_t chosen, const Args&, bool pass) override {
    calls.push_back("live " + names[chosen] + (pass ? " pass" : ""));
  }
  void run_headless(size_t chosen, const Args&, float scale) override {
    calls.push_back("headless " + names[chosen] + " " + std::to_string(scale));
  }
};

using window::desktop::VirtualDisplay;
const std::vector<VirtualDisplay> kDisplays = {{0, 0, 100, 100, 1, 1, false},
                                               {100, 0, 100, 100, 3, 2, true}};

TEST(WindowChoice, PicksTheWindowAndHowItRuns) {
  struct Case {
    std::vector<std::string> args;
    bool own_native;
    std::string call;
  };
  const Case cases[] = {
      {{}, false, "live main pass"},
      {{"--window", "hud"}, false, "live hud pass"},
      {{"--frames", "3"}, false, "headless main 3.000000"},  // the primary display's scale
      {{"--frames", "3"}, true, "live main pass"},           // the window's own options decide
      {{"--window", "hud", "--snap", "s.png"}, false, "headless hud 3.000000"},
      {{"--desktop", "b.png", "--window", "hud"}, false, "desktop hud pass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Windows w;
    w.names = {"main", "hud"};
    w.own_native = c.own_native;
    headless_window(w, kDisplays, Args::parse_from(c.args), true);
    EXPECT_THAT(w.calls, ::testing::ElementsAre(c.call));
  }
}

TEST(WindowChoice, ListingPrintsTheKeysAndRunsNothing) {
  Windows w;
  w.names = {"main", "hud", "about"};
  ::testing::internal::CaptureStdout();
  headless_window(w, kDisplays, Args::parse_from({"--list-windows", "--snap", "s.png"}), false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "main\nhud\nabout\n");
  EXPECT_TRUE(w.calls.empty());
}

TEST(WindowChoiceDeathTest, BadChoicesEndTheProcess) {
  const auto run = [](std::vector<std::string> names, std::vector<std::string> args) {
    Windows w;
    w.names = std::move(names);
    headless_window(w, kDisplays, Args::parse_from(args), false);
  };
  EXPECT_EXIT(run({"main"}, {"--window", "nope"}), ::testing::ExitedWithCode(2),
              "^no window nope; use --list-windows\n$");
  EXPECT_EXIT(run({}, {}), ::testing::ExitedWithCode(2), "^the app created no windows\n$");
  EXPECT_EXIT(run({"main", "main"}, {"--list-windows"}), ::testing::ExitedWithCode(2),
              "^empty or duplicate window key: \"main\"\n$");
}

TEST(WindowChoice, PrimaryScaleIsTheFirstPrimaryElseTheFirstDisplays) {
  EXPECT_EQ(primary_scale(kDisplays), 3.0f);
  EXPECT_EQ(primary_scale({{0, 0, 1, 1, 1.5, 1, false}, {0, 0, 1, 1, 2.5, 2, false}}), 1.5f);
  EXPECT_EQ(primary_scale({}), 2.0f);
}

TEST(NothingHeadless, OnlyOptionsThatNeedNoHeadlessRun) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{}, true},
      {{"--theme", "light", "--scene", "a", "--size", "10x10"}, true},
      {{"--native", "--frames", "3", "--duration", "1", "--script", "s", "--trace", "t", "--out",
        "o"},
       true},
      {{"--frames", "3"}, false},
      {{"--duration", "auto"}, false},
      {{"--script", "s.json"}, false},
      {{"--trace", "t"}, false},
      {{"--out", "o"}, false},
      {{"--native", "--snap", "s.png"}, false},
      {{"--native", "--tree", "t.json"}, false},
      {{"--native", "--video", "v.mp4"}, false},
      {{"--native", "--strip", "s.png", "--crop", "0,0,1,1"}, false},
      {{"--native", "--desktop", "b.png"}, false},
      {{"--native", "--list-scenes"}, false},
      {{"--native", "--first-pixels"}, false},
      {{"--native", "--list-windows"}, false},
  };
  for (const auto& [args, nothing] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Args a = Args::parse_from(args);
    EXPECT_EQ(nothing_headless(a), nothing);
    EXPECT_EQ(a.asks_tooling(), !nothing);
  }
}

TEST(AppId, NoneUntilRegisteredThenTheFirst) {
  // The only test of this binary that registers one.
  EXPECT_EQ(app_id(), std::nullopt);
  register_app_id("com.example.sample");
  register_app_id("com.example.other");
  EXPECT_EQ(app_id(), "com.example.sample");
}

TEST(Chrome, InsetAndTrafficLights) {
  const Chrome none{std::nullopt, false};
  EXPECT_EQ(none.titlebar_inset(), 0);
  EXPECT_EQ(none.traffic_light_rects(), std::nullopt);

  const Chrome standard{};
  EXPECT_EQ(standard.titlebar_inset(), 67);
  EXPECT_EQ(standard.traffic_light_rects(),
            (std::array<Rect, 3>{Rect{7, 6, 14, 14}, Rect{30, 6, 14, 14}, Rect{53, 6, 14, 14}}));

  // A custom origin places the buttons with or without the titlebar flag.
  for (const bool titlebar : {true, false}) {
    const Chrome custom{std::pair{10.0f, 8.0f}, titlebar};
    EXPECT_EQ(custom.titlebar_inset(), 70);
    EXPECT_EQ(custom.traffic_light_rects(),
              (std::array<Rect, 3>{Rect{10, 8, 14, 14}, Rect{33, 8, 14, 14}, Rect{56, 8, 14, 14}}));
  }
}

}  // namespace
}  // namespace quon::tooling
