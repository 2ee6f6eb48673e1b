// The tooling options: which ask for a tooling run, how values are read, and the exit on a
// malformed option.
#include "quon/tooling/args.h"

#include <gtest/gtest.h>

#include "quon/tooling/headless.h"

namespace quon::tooling {
namespace {

TEST(Args, ToolingWorkIsAskedByOutputsListingsAndTheDesktopAndByFrameWorkWithoutNative) {
  struct Case {
    std::vector<std::string> args;
    bool tooling;
  };
  const Case cases[] = {
      {{}, false},
      {{"--snap"}, true},
      {{"--tree", "tree.json"}, true},
      {{"--video=out.mp4"}, true},
      {{"--strip"}, true},
      {{"--first-pixels"}, true},
      {{"--list-scenes"}, true},
      {{"--list-windows"}, true},
      {{"--desktop"}, true},
      {{"--frames", "10"}, true},
      {{"--duration", "1.5"}, true},
      {{"--script", "s.json"}, true},
      {{"--trace"}, true},
      {{"--out", "dir"}, true},
      {{"--native", "--frames", "10"}, false},
      {{"--native", "--trace", "t.jsonl", "--out", "o"}, false},
      {{"--native", "--snap"}, true},
      {{"--scene", "empty"}, false},
      {{"--playground"}, false},
      {{"--variant", "dark", "--theme", "light", "--size", "800x600", "--scale", "1"}, false},
      {{"--scroll-bars", "always", "--window", "main"}, false},
  };
  for (const Case& c : cases) {
    const Args a = Args::parse_from(c.args);
    std::string joined;
    for (const auto& s : c.args)
      joined += s + " ";
    EXPECT_EQ(a.asks_tooling(), c.tooling) << joined;
  }
}

TEST(Args, ValuesAreReadInBothFormsAndOptionalValuesStopAtTheNextOption) {
  const Args a = Args::parse_from({"--size=800x600", "--scale", "1.5", "--trace", "--frames", "3",
                                   "--playground", "buttons", "--theme=light", "--scroll-bars",
                                   "always", "--snap"});
  EXPECT_EQ(a.size, (std::pair{800.0f, 600.0f}));
  EXPECT_EQ(a.scale, 1.5f);
  EXPECT_EQ(a.trace, "") << "--trace without a path, since --frames follows";
  EXPECT_EQ(a.frames, 3u);
  EXPECT_EQ(a.playground, std::optional<std::optional<std::string>>("buttons"));
  EXPECT_EQ(a.theme, "light");
  EXPECT_EQ(a.scroll_bars, 2);
  EXPECT_EQ(a.snap, "");
  const Args bare = Args::parse_from({"--playground"});
  ASSERT_TRUE(bare.playground);
  EXPECT_FALSE(*bare.playground);
}

TEST(Args, NativeDropsOnlyTheTraceAndTheFrameCountOfAWindowWithoutANativeTrace) {
  Args a = Args::parse_from({"--native", "--trace", "t", "--frames", "10", "--script", "s"});
  a.drop_native_scoped();
  EXPECT_FALSE(a.trace);
  EXPECT_FALSE(a.frames);
  EXPECT_EQ(a.script, "s");
  Args live = Args::parse_from({"--trace", "t"});
  live.drop_native_scoped();
  EXPECT_EQ(live.trace, "t") << "without --native nothing is dropped";
}

TEST(Args, MalformedOptionsAreErrors) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--frames"}, "--frames needs a value"},
      {{"--frames", "ten"}, "bad value for --frames: ten"},
      {{"--size", "800"}, "bad value for --size: 800"},
      {{"--size", "0x600"}, "bad value for --size: 0x600"},
      {{"--scale", "-1"}, "bad value for --scale: -1"},
      // Numbers are checked as they are stored: a float, finite and above 0.
      {{"--size", "1e39x5"}, "bad value for --size: 1e39x5"},
      {{"--size", "5x1e-50"}, "bad value for --size: 5x1e-50"},
      {{"--size", "infx5"}, "bad value for --size: infx5"},
      {{"--scale", "1e-50"}, "bad value for --scale: 1e-50"},
      {{"--scale", "1e39"}, "bad value for --scale: 1e39"},
      {{"--scale", "inf"}, "bad value for --scale: inf"},
      {{"--duration", "inf"}, "bad value for --duration: inf"},
      {{"--duration", "nan"}, "bad value for --duration: nan"},
      {{"--scroll-bars", "sometimes"}, "bad value for --scroll-bars: sometimes"},
      {{"--native=yes"}, "--native takes no value"},
      {{"main"}, "unexpected argument main"},
  };
  for (const auto& [args, message] : cases) {
    Args a;
    const auto error = parse_into(a, args);
    ASSERT_TRUE(error) << message;
    EXPECT_EQ(error->message, message);
  }
}

TEST(ArgsDeathTest, AnOptionErrorEndsTheProcessWithStatusTwo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(Args::parse_from({"--frames", "ten"}), ::testing::ExitedWithCode(2),
              "^bad value for --frames: ten\n$");
}

TEST(Headless, TheUnknownSceneMessageListsEveryScene) {
  EXPECT_EQ(headless::no_scene_message("x", {"empty", "full"}), "no scene x; scenes: empty, full");
  EXPECT_EQ(headless::no_scene_message("x", {}), "no scene x; scenes: ");
}

}  // namespace
}  // namespace quon::tooling
