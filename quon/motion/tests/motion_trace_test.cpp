// The motion trace's lines: members, interning, rounding, channels and a golden scenario that
// Python's JSON reader accepts line by line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quon/motion/scene/scene.h"
#include "quon/motion/tests/scene_fixture.h"
#include "quon/motion/trace/motion_trace.h"

namespace quon::motion {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

Presented record(NodeId id, Rect rect, std::optional<NodeId> parent = std::nullopt) {
  Presented p;
  p.id = id;
  p.rect = rect;
  p.parent = parent;
  p.flags = 1;
  return p;
}

class Trace : public ::testing::Test {
 protected:
  std::string out_;
  MotionTrace trace_{std::make_unique<StringTraceSink>(out_), 60.0, 2.0f, "view", "app"};

  std::string frame(std::vector<Presented> records, double t, std::vector<NodeId> removed = {},
                    std::vector<MotionEvent> events = {}, std::vector<Intent> intents = {}) {
    const size_t start = out_.size();
    trace_.frame(records, removed, events, intents, t);
    return out_.substr(start);
  }
};

TEST(TraceNumbers, ShortestFormWithoutExponent) {
  const std::pair<double, const char*> doubles[] = {{3.0, "3"},
                                                    {-2.5, "-2.5"},
                                                    {0.1, "0.1"},
                                                    {1e-5, "0.00001"},
                                                    {1e21, "1000000000000000000000"},
                                                    {NAN, "null"},
                                                    {INFINITY, "null"}};
  for (const auto& [v, text] : doubles) {
    std::string s;
    trace::append_number(s, v);
    EXPECT_EQ(s, text);
  }
  std::string f;
  trace::append_number(f, 0.1f);
  EXPECT_EQ(f, "0.1");  // the float's own shortest form, not the double's
}

// Whole values beyond the exactly representable integers print their shortest digits padded
// with zeros, not the binary value's exact digits (numpy's format_float_positional agrees).
TEST(TraceNumbers, LargeWholeValuesPrintTheirShortestDigits) {
  const std::pair<float, const char*> floats[] = {{123456789.0f, "123456790"},
                                                  {1e20f, "100000000000000000000"},
                                                  {-3e9f, "-3000000000"},
                                                  {16777216.0f, "16777216"}};
  for (const auto& [v, text] : floats) {
    std::string s;
    trace::append_number(s, v);
    EXPECT_EQ(s, text);
  }
  std::string d;
  trace::append_number(d, 1152921504606848234.0);
  EXPECT_EQ(d, "1152921504606848300");
  std::string small;
  trace::append_number(small, -0.000123f);
  EXPECT_EQ(small, "-0.000123");
}

// Trace readers expect \n as the only short escape and DEL as itself.
TEST(TraceStrings, JsonStringEscapesOnlyQuotesBackslashesAndControls) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\tb\"c\\d\ne\x01", "\"a\\u0009b\\\"c\\\\d\\ne\\u0001\""},
      {"cr\r bs\b ff\f us\x1f", "\"cr\\u000d bs\\u0008 ff\\u000c us\\u001f\""},
      {"del\x7f", "\"del\x7f\""},
      {"Olá ✓", "\"Olá ✓\""},
  };
  for (const auto& [text, quoted] : cases)
    EXPECT_EQ(trace::json_str(text), quoted) << quoted;
}

TEST_F(Trace, FirstFrameDescribesAndWritesEveryElement) {
  const std::string line =
      frame({record(7, {0, 0, 100, 50}), record(9, {10, 10.123f, 20, 20}, 7)}, 1.0);
  EXPECT_EQ(line,
            "{\"t\":1000,\"n\":1,\"sc\":2,"
            "\"m\":[{\"id\":1,\"cls\":\"view\",\"nm\":\"7\",\"host\":\"app\"},"
            "{\"id\":2,\"cls\":\"view\",\"nm\":\"9\",\"host\":\"app\",\"pv\":1}],"
            "\"e\":[[1,0,0,100,50,1,0,1],[2,10,10.12,20,20,1,0,1]]}\n");
}

TEST_F(Trace, UnchangedElementsWriteNothingWithinRounding) {
  frame({record(7, {10, 0, 5, 5})}, 0.0);
  EXPECT_EQ(frame({record(7, {10, 0, 5, 5})}, 1.0 / 60), "{\"t\":16.667,\"n\":1,\"sc\":2}\n");
  EXPECT_THAT(frame({record(7, {10.004f, 0, 5, 5})}, 2.0 / 60), Not(HasSubstr("\"e\"")));
  EXPECT_THAT(frame({record(7, {10.006f, 0, 5, 5})}, 3.0 / 60),
              HasSubstr("\"e\":[[1,10.01,0,5,5,1,0,1]]"));
}

TEST_F(Trace, FrameCountIsThePeriodsSinceThePreviousLine) {
  frame({}, 0.0);
  EXPECT_THAT(frame({}, 0.05), HasSubstr("\"n\":3"));
  EXPECT_THAT(frame({}, 0.0501), HasSubstr("\"n\":1"));  // never below 1
}

TEST_F(Trace, MaskInsetsAboveAQuarterPointAddAnInnerRectangle) {
  Presented a = record(1, {0, 0, 10, 10});
  a.mask_insets = {0.2f, 0, 0, 0};
  Presented b = record(2, {0, 0, 10, 10});
  b.mask_insets = {0.3f, 0, 0, 0};
  const std::string line = frame({a, b}, 0);
  EXPECT_THAT(line, HasSubstr("[1,0,0,10,10,1,0,1]"));
  EXPECT_THAT(line, HasSubstr("[2,0,0,10,10,1,0,1,0.3,0,9.7,10]"));
}

TEST_F(Trace, EventsNotesIntentsAndRemovals) {
  trace_.note("commit");
  const std::string line =
      frame({record(3, {1, 2, 3, 4})}, 0, {5},
            {MotionEvent::completed(false, 0, 42, 3), MotionEvent::completed(true, 0, 43, 3),
             MotionEvent::settled(prop::PRESENCE, {}, 3)},
            {{3, 20, 0.3f}, {4, 3, 0.25f}});
  EXPECT_THAT(line, HasSubstr("\"ev\":[\"completed #42 (replaced)\",\"completed #43\","
                              "\"settled 3:10\",\"commit\"]"));
  EXPECT_THAT(line, HasSubstr("\"ai\":[[1,1,2,3,4,20,300],[2,0,0,0,0,3,250]]"));
  EXPECT_THAT(line, HasSubstr("\"g\":[3]"));            // 5 is interned after 3 and 4
  EXPECT_THAT(frame({}, 1), Not(HasSubstr("\"ev\"")));  // notes are written once
  trace_.note("tab\there\r");
  EXPECT_THAT(frame({}, 2), HasSubstr("\"ev\":[\"tab\\u0009here\\u000d\"]"));
}

TEST_F(Trace, RemovedElementsAreWrittenAgainWhenTheyReturn) {
  frame({record(3, {1, 2, 3, 4})}, 0);
  frame({}, 1, {3});
  EXPECT_THAT(frame({record(3, {1, 2, 3, 4})}, 2), HasSubstr("\"e\":[[1,1,2,3,4,1,0,1]]"));
}

TEST_F(Trace, NamesAndNamespacesRedescribeAnElement) {
  frame({record(3, {0, 0, 1, 1})}, 0);
  EXPECT_TRUE(trace_.set_name(3, "button"));
  EXPECT_FALSE(trace_.set_name(3, "button"));
  EXPECT_TRUE(trace_.set_namespace(3, std::pair{std::string("row"), std::string("hud")}));
  EXPECT_FALSE(trace_.set_namespace(3, std::pair{std::string("row"), std::string("hud")}));
  EXPECT_THAT(frame({record(3, {0, 0, 1, 1})}, 1),
              HasSubstr("\"m\":[{\"id\":1,\"cls\":\"row\",\"nm\":\"button\",\"host\":\"hud\"}]"));
  EXPECT_TRUE(trace_.set_namespace(3, std::nullopt));
  EXPECT_FALSE(trace_.set_namespace(3, std::nullopt));
}

TEST_F(Trace, ChannelsAreDeclaredSampledAndGone) {
  EXPECT_EQ(trace_.channel("hud.level", "level", 0.123456f), 0.1235);
  trace_.channels().owner("hud.level", 4, "ratio");
  EXPECT_THAT(frame({}, 0), HasSubstr("\"cm\":[{\"id\":1,\"name\":\"hud.level\",\"kind\":"
                                      "\"level\", \"owner\":4,\"unit\":\"ratio\"}],"
                                      "\"c\":[[1,0.1235]]}"));
  trace_.channel("hud.level", "level", 0.123456f);
  EXPECT_EQ(frame({}, 0.1), "{\"t\":100,\"n\":6,\"sc\":2}\n");
  trace_.channel("hud.level", "phase", 0.5f);  // another kind: declared again
  EXPECT_THAT(frame({}, 0.2), HasSubstr("\"cm\":[{\"id\":1,\"name\":\"hud.level\",\"kind\":"
                                        "\"phase\", \"owner\":4,\"unit\":\"ratio\"}]"));
  EXPECT_TRUE(std::isnan(trace_.channel("hud.level", "phase", NAN)));  // ignored
  EXPECT_THAT(frame({}, 0.25), Not(HasSubstr("\"c\"")));
  trace_.channels().remove("hud.level");
  EXPECT_THAT(frame({}, 0.3), HasSubstr("\"cg\":[1]"));
  EXPECT_THAT(frame({}, 0.4), Not(HasSubstr("\"cg\"")));
}

TEST(TraceChannelsDeath, UnknownKindIsFatal) {
  TraceChannels channels;
  EXPECT_DEATH(channels.sample("x", "speed", 1.0f), "unknown trace channel kind");
}

class TracedScene : public testing::SceneTest {
 protected:
  void SetUp() override {
    scene_.attach_trace(std::make_unique<MotionTrace>(std::make_unique<StringTraceSink>(out_), 60.0,
                                                      2.0f, "view", "vorlane"));
  }
  std::string out_;
};

TEST_F(TracedScene, RecordsPresentedBetweenFramesReachTheNextFrameAndItsLine) {
  scene_.insert_delayed(1, testing::insert_spec({0, 0, 10, 10}), false, 0);
  scene_.present();
  const FrameResult r = step();
  ASSERT_EQ(r.presented.size(), 1u);
  EXPECT_EQ(r.presented[0].id, 1u);
  EXPECT_THAT(out_, HasSubstr("\"e\":[[1,0,0,10,10,1,0,1]]"));

  scene_.trace_name(1, "row");
  EXPECT_EQ(step().presented.size(), 1u);  // renamed: presented again
  EXPECT_THAT(out_, HasSubstr("\"nm\":\"row\""));
  scene_.trace_name(1, "row");
  EXPECT_TRUE(step().presented.empty());

  Scene untraced;
  untraced.insert_delayed(1, testing::insert_spec({0, 0, 10, 10}), false, 0);
  untraced.present();
  EXPECT_TRUE(untraced.frame().presented.empty());
}

TEST_F(TracedScene, ScriptedScenarioMatchesTheGoldenLines) {
  scene_.insert_delayed(1, testing::insert_spec({0, 0, 320, 200}), false, 0);
  scene_.trace_name(1, "panel");
  scene_.insert_delayed(2, testing::insert_spec({16, 16, 120, 32}, 1, testing::fade_up(0.25f)),
                        true, 0);
  scene_.insert_delayed(3, testing::insert_spec({16, 64, 120, 32}, 1), false, 0);
  scene_.present();
  run(0.1);
  scene_.set_frame_drawn(3, {180, 120, 120, 32}, [] {
    LayoutAnim a = LayoutAnim::spring(0.3f, 0.0f);
    a.travel = true;
    return a;
  }());
  run(0.1);
  scene_.remove(2);
  scene_.trace()->note("removed 2");
  run(0.1);
  scene_.insert_delayed(2, testing::insert_spec({16, 16, 120, 32}, 1, testing::fade_up(0.25f)),
                        true, 0);
  settle();
  scene_.remove(3);
  settle();
  scene_.detach_trace();

  const std::string path =
      std::string(VORLANE_SOURCE_DIR) + "/quon/motion/tests/goldens/trace_scenario.jsonl";
  if (std::getenv("QUON_MOTION_WRITE_GOLDENS")) {
    std::ofstream(path) << out_;
  }
  std::ifstream in(path);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(out_, golden.str());

  if (std::FILE* f = std::fopen("/usr/bin/python3", "r")) {
    std::fclose(f);
    std::FILE* py = popen("/usr/bin/python3 -m json.tool --json-lines > /dev/null 2>&1", "w");
    ASSERT_NE(py, nullptr);
    std::fwrite(out_.data(), 1, out_.size(), py);
    EXPECT_EQ(pclose(py), 0) << "python3 could not read the trace lines";
  }
}

}  // namespace
}  // namespace quon::motion
