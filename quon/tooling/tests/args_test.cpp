// The tooling options: every field and its defaults, how values are read, every message, the
// usage text, which options ask for a tooling run, and the exits through the real entry.
#include "quon/tooling/args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "quon/tooling/headless.h"

namespace quon::tooling {
namespace {

using args::Exit;
using List = std::vector<std::string>;

Args parsed(const List& list) {
  auto a = args::parse_list(list);
  EXPECT_TRUE(a) << (a ? "" : a.error().text);
  return a ? *a : Args{};
}

std::string failure(const List& list) {
  auto a = args::parse_list(list);
  if (a) return "parsed";
  EXPECT_EQ(a.error().status, 2);
  return a.error().text;
}

TEST(Args, AnEmptyListGivesTheDefaults) {
  const Args a = parsed({});
  EXPECT_FALSE(a.at || a.at_mark || a.start_mark || a.frames || a.crop_key || a.snap || a.scale ||
               a.size || a.playground || a.scroll_bars || a.keys);
  EXPECT_EQ(a.start, 0);
  EXPECT_EQ(a.fps, 60);
  EXPECT_EQ(a.duration.kind, args::DurationChoice::Kind::Unset);
  EXPECT_EQ(a.every, 1u);
  EXPECT_EQ(a.cols, 10u);
  EXPECT_EQ(a.keys_theme, args::KeysTheme::Auto);
  EXPECT_TRUE(a.crops.empty());
  EXPECT_TRUE(a.extra_args.empty());
}

TEST(Args, ValuesAreReadAsTheOptionsSay) {
  const double inf = std::numeric_limits<double>::infinity();
  const Args a =
      parsed({"--size",       " 800 x600", "--scale", "1.5",       "--frames",  "-3",
              "--every",      "0",         "--cols",  "0.5",       "--crop",    "0, 0,10,20",
              "--crop",       "1,2,3,4",   "--out",   "--fps",     "--theme",   "sepia",
              "--duration",   "auto",      "--keys",  "top-right", "--pointer", "--scroll-bars",
              " auto",        "main",      "",        "--bogus",   "--at",      "1.5",
              "--at",         "mark:x",    "--start", "2",         "--start",   "mark:end+0.25",
              "--playground", "--snap",    "s.png"});
  EXPECT_EQ(a.size, (std::pair{800.0f, 600.0f}));
  EXPECT_EQ(a.scale, 1.5f);
  EXPECT_EQ(a.frames, 0u);
  EXPECT_EQ(a.every, 1u);
  EXPECT_EQ(a.cols, 1u);
  EXPECT_EQ(a.crops, (std::vector<std::array<float, 4>>{{0, 0, 10, 20}, {1, 2, 3, 4}}));
  EXPECT_EQ(a.out, "--fps") << "a value option takes the next argument whatever it is";
  EXPECT_EQ(a.fps, 60);
  EXPECT_EQ(a.theme, "sepia");
  EXPECT_EQ(a.duration.kind, args::DurationChoice::Kind::Auto);
  EXPECT_EQ(a.keys, args::KeysCorner::TopRight);
  EXPECT_TRUE(a.pointer);
  EXPECT_EQ(a.scroll_bars, args::ScrollBarsMode::Automatic);
  EXPECT_EQ(a.extra_args, (List{"main", "", "--bogus"}));
  EXPECT_FALSE(a.at);
  EXPECT_EQ(a.at_mark, "x") << "the last --at wins, in either form";
  EXPECT_EQ(a.start, 2) << "a mark leaves the seconds";
  EXPECT_EQ(a.start_mark, "end+0.25");
  EXPECT_EQ(a.playground, std::optional<std::optional<std::string>>(std::optional<std::string>()))
      << "the playground without a story, and --snap still read";
  EXPECT_EQ(a.snap, "s.png");

  const struct {
    List list;
    double fps;
    std::optional<uint64_t> frames;
  } numbers[] = {
      {{"--fps", " 30 "}, 30, std::nullopt},
      {{"--fps", "+2.5e1"}, 25, std::nullopt},
      {{"--fps", "inf"}, inf, std::nullopt},
      {{"--frames", "1e30"}, 60, std::numeric_limits<uint64_t>::max()},
      {{"--frames", "nan"}, 60, 0},
      {{"--frames", "7.9"}, 60, 7},
  };
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.list[1]);
    const Args n = parsed(c.list);
    EXPECT_EQ(n.fps, c.fps);
    EXPECT_EQ(n.frames, c.frames);
  }
  EXPECT_EQ(parsed({"--at", "mark:"}).at_mark, "");
  EXPECT_EQ(parsed({"--at", "mark:x", "--at", "2"}).at, 2.0);
  EXPECT_FALSE(parsed({"--at", "mark:x", "--at", "2"}).at_mark);
  EXPECT_EQ(parsed({"--keys"}).keys, args::KeysCorner::BottomLeft);
  EXPECT_EQ(parsed({"--keys", "left"}).extra_args, List{"left"});
  EXPECT_EQ(parsed({"--keys", "--pointer"}).keys, args::KeysCorner::BottomLeft);
  EXPECT_TRUE(parsed({"--keys", "--pointer"}).pointer);
  EXPECT_EQ(parsed({"--playground", "buttons"}).playground,
            std::optional<std::optional<std::string>>("buttons"));
  EXPECT_EQ(parsed({"--crop", "header", "--snap", "s.png"}).crop_key, "header");
  EXPECT_EQ(parsed({"--duration", "2.5"}).duration,
            (args::DurationChoice{args::DurationChoice::Kind::Seconds, 2.5}));
  EXPECT_EQ(parsed({"--keys-theme", "dark"}).keys_theme, args::KeysTheme::Dark);
  EXPECT_EQ(parsed({"--scroll-bars", "when-scrolling"}).scroll_bars,
            args::ScrollBarsMode::WhenScrolling);
}

TEST(Args, EveryMalformedOptionHasItsMessage) {
  const struct {
    List list;
    const char* message;
  } cases[] = {
      {{"--fps"}, "--fps needs a value\n"},
      {{"--snap"}, "--snap needs a value\n"},
      {{"--at", " ten"}, "not a number:  ten\n"},
      {{"--start", "x"}, "not a number: x\n"},
      {{"--frames", ""}, "not a number: \n"},
      {{"--every", "--cols"}, "not a number: --cols\n"},
      {{"--cols", "1,5"}, "not a number: 1,5\n"},
      {{"--duration", "Auto"}, "not a number: Auto\n"},
      {{"--fps", "+-1"}, "not a number: +-1\n"},
      {{"--size", "800X600"}, "--size is WxH, both above 0: 800X600\n"},
      {{"--size", "0x600"}, "--size is WxH, both above 0: 0x600\n"},
      {{"--size", "800"}, "--size is WxH, both above 0: 800\n"},
      {{"--size", "1e39x5"}, "--size is WxH, both above 0: 1e39x5\n"},
      {{"--size", "5x1e-50"}, "--size is WxH, both above 0: 5x1e-50\n"},
      {{"--scale", "-1"}, "--scale is a number above 0: -1\n"},
      {{"--scale", "nan"}, "--scale is a number above 0: nan\n"},
      {{"--scroll-bars", "sometimes"},
       "--scroll-bars is when-scrolling, always or automatic: sometimes\n"},
      {{"--keys-theme", "Dark"}, "--keys-theme is auto, light or dark\n"},
      {{"--keys-theme", " dark"}, "--keys-theme is auto, light or dark\n"},
      {{"--crop", "1,2,3"}, "--crop is x,y,w,h in points, or an element's key or path\n"},
      {{"--crop", "1,2,3,4,5"}, "--crop is x,y,w,h in points, or an element's key or path\n"},
      // The rectangle must lie in the output, as --size and --scale are checked.
      {{"--crop", "nan,0,1,1"}, "--crop is x,y,w,h in points, or an element's key or path\n"},
      {{"--crop", "-1,0,1,1"}, "--crop is x,y,w,h in points, or an element's key or path\n"},
      {{"--crop", "0,0,0,1"}, "--crop is x,y,w,h in points, or an element's key or path\n"},
      {{"--crop", "0,0,1,inf"}, "--crop is x,y,w,h in points, or an element's key or path\n"},
      {{"--hot"}, "live editing requires the quon/hot feature; use scripts/quon-dev\n"},
      {{"--hot-control"}, "live editing requires the quon/hot feature; use scripts/quon-dev\n"},
      {{"--snap-on-patch"}, "live editing requires the quon/hot feature; use scripts/quon-dev\n"},
      {{"--variant", "2"}, "--variant needs --playground\n"},
      {{"--crop", "header"}, "--crop KEY needs --snap\n"},
      {{"--whole-window", "--snap", "s.png"}, "--whole-window needs --playground and --snap\n"},
      {{"--whole-window", "--playground"}, "--whole-window needs --playground and --snap\n"},
      // The combinations are checked only after the whole list.
      {{"--variant", "2", "--fps"}, "--fps needs a value\n"},
      {{"--variant", "2", "--crop", "k"}, "--variant needs --playground\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(failure(c.list), c.message);
  }
}

TEST(Args, HelpIsTheUsageTextAndStatusZero) {
  std::ifstream golden(VORLANE_SOURCE_DIR "/quon/tooling/tests/goldens/usage.txt");
  const std::string want((std::istreambuf_iterator<char>(golden)), {});
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(args::kUsage, want);
  for (const char* help : {"-h", "--help"}) {
    const auto a = args::parse_list({"--fps", "30", help, "--fps"});
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), (Exit{want + "\n", 0}));
  }
}

TEST(Args, ToolingWorkIsAskedByOutputsListingsAndTheDesktopAndByFrameWorkWithoutNative) {
  const struct {
    List list;
    bool tooling;
  } cases[] = {
      {{}, false},
      {{"--snap", "s.png"}, true},
      {{"--tree", "tree.json"}, true},
      {{"--first-pixels"}, true},
      {{"--list-scenes"}, true},
      {{"--desktop", "b.png"}, true},
      {{"--frames", "10"}, true},
      {{"--duration", "auto"}, true},
      {{"--script", "s.json"}, true},
      {{"--native", "--frames", "10"}, false},
      {{"--native", "--trace", "t.jsonl", "--out", "o"}, false},
      {{"--native", "--snap", "s.png"}, true},
      {{"--scene", "empty", "--playground"}, false},
      {{"--scroll-bars", "always", "--window", "main", "--keys"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.list));
    EXPECT_EQ(parsed(c.list).asks_tooling(), c.tooling);
  }
}

TEST(Args, NativeDropsOnlyTheTraceAndTheFrameCountOfAWindowWithoutANativeTrace) {
  Args a = parsed({"--native", "--trace", "t", "--frames", "10", "--script", "s"});
  a.drop_native_scoped();
  EXPECT_FALSE(a.trace);
  EXPECT_FALSE(a.frames);
  EXPECT_EQ(a.script, "s");
  Args live = parsed({"--trace", "t"});
  live.drop_native_scoped();
  EXPECT_EQ(live.trace, "t") << "without --native nothing is dropped";
}

TEST(ArgsDeathTest, TheEntryExitsWithTheMessageOrTheUsage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(Args::parse_from({"--fps"}), ::testing::ExitedWithCode(2), "^--fps needs a value\n$");
  EXPECT_EXIT(Args::parse_from({"--help"}), ::testing::ExitedWithCode(0),
              "^usage: <app> \\[window\\]");
  EXPECT_EXIT(args::die("script: bad"), ::testing::ExitedWithCode(2), "^script: bad\n$");
}

TEST(Headless, TheUnknownSceneMessageListsEveryScene) {
  EXPECT_EQ(headless::no_scene_message("x", {"empty", "full"}),
            "no scene \"x\"; scenes: empty, full");
  EXPECT_EQ(headless::no_scene_message("x", {}), "no scene \"x\"; scenes: ");
}

}  // namespace
}  // namespace quon::tooling
