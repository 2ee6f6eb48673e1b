// The frames of a run from the timing options and the script's events and marks.
#include "quon/tooling/timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

namespace quon::tooling {
namespace {

std::vector<Ev> events_of(const char* script) {
  auto parsed = script::parse_script(nlohmann::json::parse(script));
  EXPECT_TRUE(parsed) << parsed.error();
  return parsed.value_or(std::vector<Ev>{});
}

using Frames =
    std::tuple<double, uint64_t, uint64_t, uint64_t, uint64_t>;  // fps start frames at end
Frames frames_of(const Timeline& t) {
  return {t.fps, t.start, t.frames, t.at, t.end};
}

TEST(Timeline, FramesFromOptionsAndScript) {
  const char* late = R"([{"t": 2.5, "x": 1, "y": 1}])";  // last event: the tap's up at 2.58
  const char* at_two_and_a_half = R"([{"type": "mark", "name": "m", "t": 2.5}])";
  const char* end_mark = R"([{"type": "mark", "name": "end", "t": 3},
                             {"type": "mark", "name": "later", "t": 5}])";
  const char* one_second = R"([{"type": "mark", "name": "m", "t": 1}])";
  struct Case {
    std::vector<std::string> args;
    const char* script;
    Frames want;
  };
  const Case cases[] = {
      {{}, "[]", {60, 0, 0, 0, 0}},  // nothing written; the snapshot at 0 for an empty script
      {{"--fps", "0"}, "[]", {1, 0, 0, 0, 0}},
      {{"--fps", "nan"}, "[]", {1, 0, 0, 0, 0}},
      {{"--frames", "10"}, "[]", {60, 0, 10, 9, 9}},
      {{"--duration", "0.5"}, "[]", {60, 0, 30, 29, 29}},
      {{"--duration", "0.0001"}, "[]", {60, 0, 1, 0, 0}},  // at least one frame
      {{"--fps", "30", "--duration", "1"}, "[]", {30, 0, 30, 29, 29}},
      {{"--start", "0.25", "--frames", "4"}, "[]", {60, 15, 4, 18, 18}},
      {{"--start", "-1", "--frames", "2"}, "[]", {60, 0, 2, 1, 1}},
      {{"--frames", "4", "--at", "1"}, "[]", {60, 0, 4, 60, 60}},  // the snapshot after the range
      {{"--frames", "40", "--at", "0.1"}, "[]", {60, 0, 40, 6, 39}},
      // Automatic: through a second after the last event, frames 0 to 210.
      {{"--video", "v.mp4"}, at_two_and_a_half, {60, 0, 211, 210, 210}},
      {{"--out", "frames"}, at_two_and_a_half, {60, 0, 211, 210, 210}},
      {{"--duration", "auto"}, "[]", {60, 0, 61, 60, 60}},
      {{"--video", "v.mp4", "--fps", "10"}, late, {10, 0, 37, 36, 36}},  // 3.58 s rounds to 36
      {{"--out", "f", "--start", "1"}, at_two_and_a_half, {60, 60, 151, 210, 210}},
      // The "end" mark ends the automatic range, not the events after it.
      {{"--video", "v.mp4"}, end_mark, {60, 0, 181, 180, 180}},
      // No frames written: the snapshot at the script's default end.
      {{"--frames", "0", "--snap", "s.png"}, one_second, {60, 0, 0, 120, 120}},
      {{"--start", "mark:m+0.5", "--frames", "2"}, one_second, {60, 90, 2, 91, 91}},
      {{"--at", "mark:m", "--frames", "2"}, one_second, {60, 0, 2, 60, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.script);
    const auto events = events_of(c.script);
    const auto t = Timeline::of(Args::parse_from(c.args), events);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(frames_of(*t), c.want);
    EXPECT_EQ(t->dt, 1 / t->fps);
  }
}

TEST(Timeline, MarkTimesAndTheirErrors) {
  const auto events = events_of(R"([{"type": "mark", "name": "intro", "t": 1},
                                    {"type": "mark", "name": "a", "t": 2},
                                    {"type": "mark", "name": "a+1", "t": 4}])");
  struct Case {
    const char* text;
    std::expected<double, std::string> want;
  };
  const std::string marks = "(marks: intro, a, a+1)";
  const Case cases[] = {
      {"intro", 1.0},
      {"intro+0.5", 1.5},
      {"intro-2", 0.0},  // never before the start
      {"a+1", 4.0},      // the exact name before any split
      {"a+2", 4.0},
      {"intro+1e1", 11.0},
      {"intro+x", std::unexpected("invalid mark time \"intro+x\": expected an exact mark name or "
                                  "NAME+SECONDS/NAME-SECONDS " +
                                  marks)},
      {"intro+inf", std::unexpected("invalid mark time \"intro+inf\": expected an exact mark name "
                                    "or NAME+SECONDS/NAME-SECONDS " +
                                    marks)},
      {"outro", std::unexpected("no mark \"outro\" in the script " + marks)},
      {"outro+1", std::unexpected("no mark \"outro\" in the script " + marks)},
      // The scan starts at the second character: a leading sign is part of the name.
      {"-1", std::unexpected("invalid mark time \"-1\": expected an exact mark name or "
                             "NAME+SECONDS/NAME-SECONDS " +
                             marks)},
      {"b\"q-1", std::unexpected("no mark \"b\\\"q\" in the script " + marks)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(script::mark_time(c.text, events), c.want);
  }
  EXPECT_EQ(script::mark_time("x", {}),
            std::unexpected(std::string("no mark \"x\" in the script (marks: none)")));
  // A mark error ends the timeline.
  const auto t = Timeline::of(Args::parse_from({"--at", "mark:nope"}), events);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), "no mark \"nope\" in the script " + marks);
}

TEST(Timeline, FramesPastWhatARunCanCountAreRefused) {
  // 2^53 frames, past which doubles no longer count every frame; a product beyond 64 bits once
  // became an integer without a check.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--duration", "1e300", "--fps", "1e300"}, "--duration"},
      {{"--duration", "1e20"}, "--duration"},
      {{"--frames", "9007199254740992"}, "--frames"},
      {{"--start", "1e300"}, "--start"},
      {{"--at", "1e300", "--fps", "1e10"}, "--at"},
  };
  for (const auto& [args, option] : cases) {
    const auto t = Timeline::of(Args::parse_from(args), {});
    ASSERT_FALSE(t) << option;
    EXPECT_EQ(t.error(), option + " lies beyond the frames a run can count");
  }
  const auto longest = Timeline::of(Args::parse_from({"--frames", "9007199254740991"}), {});
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->end, 9007199254740990u);
}

}  // namespace
}  // namespace quon::tooling
