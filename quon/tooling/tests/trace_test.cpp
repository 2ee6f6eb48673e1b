// The frame trace over fabricated element lists across frames, its number forms against
// Python's, the header and the file's failures, present times from a source of our own, and the
// runtime's motion fields as a traced runtime gives them.
#include "quon/tooling/trace_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/testing/command_output.h"
#include "base/testing/temp_dir.h"
#include "quon/render/present_time.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/runtime.h"
#include "quon/tooling/json_text.h"
#include "quon/tooling/trace.h"
#include "quon/tooling/tree.h"

namespace quon::tooling::trace {
namespace trace_test {

using element::ElementInfo;
using nlohmann::json;

using base::testing::file_lines;

// What python3 prints for `repr(expr)`: the shortest text that reads back as the double.
std::string python_repr(const std::string& expr) {
  return base::testing::command_output("python3 -c \"import struct; print(repr(" + expr + "))\"");
}

std::string f32_expr(const char* literal) {
  return std::string("struct.unpack('f', struct.pack('f', ") + literal + "))[0]";
}

TEST(TraceNumbers, ShortestRoundTripTextAsPythonWritesIt) {
  struct Case {
    double value;
    std::string python;
  };
  const Case cases[] = {
      {double(0.1f), f32_expr("0.1")},  // an f32 widened to double
      {1024.0, "1024.0"},
      {double(-2.75f), f32_expr("-2.75")},
      {double(16.667f), f32_expr("16.667")},
      {0.3, "0.3"},
      {123456.789, "123456.789"},
  };
  for (const Case& c : cases) {
    std::string ours;
    json_text::append_number(ours, c.value);
    EXPECT_EQ(ours, python_repr(c.python)) << c.python;
  }
  std::string spelled;
  json_text::append_number(spelled, double(0.1f));
  EXPECT_EQ(spelled, "0.10000000149011612");

  // Opacity in the tree is rounded in single precision, then widened.
  ElementInfo e;
  e.opacity = 0.333f;
  const std::string tree = json_text::dump(element_json(e, json::object())["opacity"]);
  // Sixteen digits read back already: the seventeen-digit 0.33300000429153442 is not the
  // shortest form.
  EXPECT_EQ(tree, python_repr(f32_expr("0.333")));
  EXPECT_EQ(tree, "0.3330000042915344");

  // Non-finite values are null; present and channel fields carry no ".0".
  EXPECT_EQ(json_text::dump(json::array({std::nan(""), INFINITY, 3, 2.0})), "[null,null,3,2.0]");
  std::string plain;
  json_text::append_plain(plain, 16);
  plain += ',';
  json_text::append_plain(plain, 16.5);
  EXPECT_EQ(plain, "16,16.5");
  // Compact, keys in byte order.
  EXPECT_EQ(json_text::dump(json::parse(R"({"b": 1, "B": [true, null], "a": {"z": "\n"}})")),
            R"({"B":[true,null],"a":{"z":"\n"},"b":1})");
}

ElementInfo element(std::string path, std::optional<std::string> key, motion::Rect rect,
                    std::optional<uint32_t> parent = std::nullopt) {
  ElementInfo e;
  e.path = std::move(path);
  e.key = std::move(key);
  e.role = "group";
  e.rect = e.target = e.visible = rect;
  e.parent = parent;
  return e;
}

class TraceLines : public ::testing::Test {
 protected:
  void SetUp() override { trace = Trace::open(path.string(), 320, 200, 60, 2); }

  // Writes one frame (the frames are 1/60 s apart) and returns its parsed line.
  json frame(const FrameInput& in, const PresentTarget& present = {}) {
    trace->write_frame(in, present, double(frames++) * 1000.0 / 60.0, 1.25);
    const auto lines = file_lines(path);
    EXPECT_EQ(lines.size(), frames + 1);
    return lines.empty() ? json() : json::parse(lines.back());
  }
  static std::set<std::string> keys(const json& line) {
    std::set<std::string> out;
    for (const auto& [k, v] : line.items())
      out.insert(k);
    return out;
  }

  base::testing::TempDir dir;
  std::filesystem::path path = dir / "deep" / "er" / "t.jsonl";
  std::unique_ptr<Trace> trace;
  size_t frames = 0;
};

// The view of the frames below: the root, a card clipped by it, an element without key or name
// and an empty one.
FrameInput view() {
  FrameInput in;
  in.elements.push_back(element("root", "root", {0, 0, 320, 200}));
  in.elements.push_back(element("root/card", "card", {10, 20, 100, 50}, 0));
  in.elements[1].visible = {10, 20, 100, 30};
  in.elements.push_back(element("root/#2", std::nullopt, {0, 100, 5, 5}, 0));
  in.elements.push_back(element("root/gap", "gap", {0, 0, 0, 0}, 0));
  in.elements[3].empty = true;
  for (const ElementInfo& e : in.elements)
    in.targets.push_back({e.path, {e.rect.x, e.rect.y, e.rect.w, e.rect.h, 0, 0, 1}});
  return in;
}

TEST_F(TraceLines, ElementsAreDescribedOnceAndWrittenAgainOnlyWhenTheirValuesChange) {
  FrameInput in = view();
  const json first = frame(in);
  EXPECT_EQ(first["m"], json::parse(R"([
      {"cls": "quon", "host": "quon", "id": 1, "nm": "root", "role": "group"},
      {"cls": "quon", "host": "quon", "id": 2, "nm": "root/card", "pv": 1, "role": "group"}])"));
  // Unclipped: eight values; clipped by more than half a point: the visible rectangle follows.
  EXPECT_EQ(first["e"], json::parse(R"([[1, 0.0, 0.0, 320.0, 200.0, 1.0, 0.0, 0],
      [2, 10.0, 20.0, 100.0, 50.0, 1.0, 0.0, 8, 10.0, 20.0, 100.0, 30.0]])"));
  EXPECT_FALSE(first.contains("retarget")) << "never for a first record";
  EXPECT_EQ(first["n"], 1);
  EXPECT_EQ(first["t"], 0.0);
  // The scale and blur channels of both elements, with their owners and units.
  ASSERT_EQ(first["cm"].size(), 4u);
  EXPECT_EQ(first["cm"][0], json::parse(R"({"id":1,"kind":"position","name":"root.scale",
                                            "owner":1,"unit":"ratio"})"));
  EXPECT_EQ(first["cm"][3]["name"], "root/card.blur");
  EXPECT_EQ(first["cm"][3]["unit"], "pt");
  EXPECT_EQ(first["c"], json::parse("[[1,1],[2,0],[3,1],[4,0]]"));
  EXPECT_EQ(first["quality"], json::parse(R"({"animating": false, "cpu_ms": 1.25,
      "position_error_px": 0.0, "retarget_lanes": 0, "scene_edges": 0,
      "velocity_error_pt_s": 0.0, "why": []})"));

  // Standing still, and a move inside the same hundredth of a point, write nothing of it.
  const json still = frame(in);
  EXPECT_EQ(keys(still), (std::set<std::string>{"n", "quality", "t"})) << still;
  EXPECT_EQ(still["t"], 16.667);
  in.elements[1].rect.x = in.elements[1].visible.x = 10.004f;
  EXPECT_EQ(keys(frame(in)), (std::set<std::string>{"n", "quality", "t"}));

  // A scroll offset is written when it changes; back at 0, 0 once, then forgotten.
  in.elements[1].scroll = {0, 12.5f};
  EXPECT_EQ(frame(in)["sc"], json::parse("[[2, 0.0, 12.5]]"));
  in.elements[1].scroll = {0, 0};
  const json back = frame(in);
  EXPECT_EQ(back["sc"], json::parse("[[2, 0.0, 0.0]]"));
  EXPECT_EQ(back["sc"][0][1].dump(), "0.0");
  EXPECT_FALSE(frame(in).contains("sc"));

  // Retargets: x and width of the card's target, then its scale alone.
  in.targets[1].second = {15, 20, 110, 50, 0, 0, 1};
  EXPECT_EQ(frame(in)["retarget"], json::parse("[[2, 5, 1]]"));
  in.targets[1].second[6] = 1.5f;
  EXPECT_EQ(frame(in)["retarget"], json::parse("[[2, 15, 15]]"));
  in.targets[1].second[5] = 3;  // the offset's y
  EXPECT_EQ(frame(in)["retarget"], json::parse("[[2, 2, 2]]"));

  // Gone while motion is off: "g" and "ai" with the last written rectangle; the root's flags
  // carry the motion-off intent.
  FrameInput off = in;
  off.motion_off = true;
  off.elements.erase(off.elements.begin() + 1);
  const json gone = frame(off);
  EXPECT_EQ(gone["g"], json::parse("[2]"));
  EXPECT_EQ(gone["ai"], json::parse("[[2, 10.0, 20.0, 100.0, 50.0, 20, 0]]"));
  EXPECT_EQ(gone["e"], json::parse(R"([[1, 0.0, 0.0, 320.0, 200.0, 1.0, 0.0, 13056]])"));
  EXPECT_EQ(gone["cg"], json::parse("[3, 4]"));
  // Back under its path: the same id, no new descriptor, no retarget for its new first record.
  const json again = frame(in);
  EXPECT_FALSE(again.contains("m")) << again;
  EXPECT_FALSE(again.contains("retarget")) << again;
  EXPECT_FALSE(again.contains("ai"));
  ASSERT_EQ(again["e"].size(), 2u);
  EXPECT_EQ(again["e"][1][0], 2);
  // Gone while motion is on: "g" only.
  FrameInput on = in;
  on.elements.erase(on.elements.begin() + 1);
  const json gone_on = frame(on);
  EXPECT_EQ(gone_on["g"], json::parse("[2]"));
  EXPECT_FALSE(gone_on.contains("ai"));
}

TEST_F(TraceLines, DescriptorsChangeWithNameAndLabelsOnlyAndTraceAllTakesUnkeyedElements) {
  trace->trace_all = true;
  FrameInput in = view();
  const json first = frame(in);
  ASSERT_EQ(first["m"].size(), 3u) << "the unkeyed element; never the empty one";
  EXPECT_EQ(first["m"][2]["nm"], "root/#2");
  EXPECT_EQ(first["m"][2]["pv"], 1);
  in.elements[1].role = "button";
  in.elements[1].parent.reset();
  EXPECT_FALSE(frame(in).contains("m")) << "role and parent are not compared";
  in.elements[1].name = "Card";
  in.elements[1].labels = std::pair<std::string, std::string>{"Panel", "shell"};
  const json named = frame(in);
  EXPECT_EQ(named["m"], json::parse(R"([{"cls": "Panel", "host": "shell", "id": 2, "nm": "Card",
                                         "role": "button"}])"));
  // The element's channels take the new name; the old ones are removed.
  EXPECT_EQ(named["cg"], json::parse("[3, 4]"));
  ASSERT_EQ(named["cm"].size(), 2u);
  EXPECT_EQ(named["cm"][0]["name"], "Card.scale");
  EXPECT_EQ(named["cm"][0]["owner"], 2);
}

TEST_F(TraceLines, TheFlagWordCarriesMotionScrollClipAndIntentBits) {
  struct Case {
    const char* what;
    void (*set)(FrameInput&, ElementInfo&);
    uint32_t flags;
  };
  const Case cases[] = {
      {"moving", [](FrameInput&, ElementInfo& e) { e.moving = true; }, 1},
      {"ancestor moving", [](FrameInput&, ElementInfo& e) { e.ancestor_moving = true; },
       1 | 0x22 << 8},
      {"in flight", [](FrameInput&, ElementInfo& e) { e.in_flight = true; }, 0x20 << 8},
      {"scrolling", [](FrameInput&, ElementInfo& e) { e.scrolling = true; }, 4},
      {"reduced motion", [](FrameInput& f, ElementInfo&) { f.reduced_motion = true; }, 3 << 8},
      {"motion off", [](FrameInput& f, ElementInfo&) { f.motion_off = true; }, 0x33 << 8},
      {"empty leaf", [](FrameInput& f, ElementInfo& e) { f.empty_leaves.insert(e.path); }, 64},
      {"own intent", [](FrameInput&, ElementInfo& e) { e.intent = 4 | 512; }, (4 | 512) << 8},
      {"intent, ancestor moving and flight",
       [](FrameInput&, ElementInfo& e) {
         e.intent = 1;
         e.ancestor_moving = e.in_flight = true;
       },
       1 | 0x23 << 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameInput in;
    in.elements.push_back(element("a", "a", {0, 0, 10, 10}));
    c.set(in, in.elements[0]);
    const json line = frame(in);
    ASSERT_EQ(line["e"].size(), 1u);
    EXPECT_EQ(line["e"][0][7], c.flags);
    // The same id again on the next case's fresh trace.
    trace.reset();
    std::filesystem::remove(path);
    frames = 0;
    SetUp();
  }
}

TEST_F(TraceLines, TracksEventsPressAndLiveChannels) {
  FrameInput in = view();
  in.tracks = {{"root/card", "opacity", true},
               {"node:99", "frame", false},
               {"root/card", "opacity", true},
               {"root/card", "frame", false}};
  in.events = {"press root/card", "key a"};
  in.pressed = true;
  in.animating = true;
  in.why = {"tracks", "scroll"};
  in.samples = {{"meter", "level", 0.25f}};
  in.scene_edges = 8;
  in.position_error_px = 0.5f;
  const json line = frame(in, {16, std::nullopt, false});
  // Sorted by element label, property and running flag, duplicates once; known paths by id.
  EXPECT_EQ(line["tk"], json::parse(R"([["node:99", "frame", 0], [2, "frame", 0],
                                        [2, "opacity", 1]])"));
  EXPECT_EQ(line["ev"], json::parse(R"(["press root/card", "key a"])"));
  EXPECT_EQ(line["k"], 1);
  EXPECT_EQ(line["quality"]["why"], json::parse(R"(["tracks", "scroll"])"));
  EXPECT_EQ(line["quality"]["scene_edges"], 8);
  EXPECT_EQ(line["quality"]["position_error_px"], 0.5);
  EXPECT_EQ(line["cm"][4], json::parse(R"({"id": 5, "kind": "level", "name": "meter"})"));
  EXPECT_EQ(line["target_ms"], 16);
  // The channels and the present target follow the serialised object, in that order.
  const std::string raw = file_lines(path).back();
  EXPECT_LT(raw.find("\"t\":0.0"), raw.find(",\"cm\":"));
  EXPECT_TRUE(raw.ends_with(",\"target_ms\":16}")) << raw;
}

TEST(TraceFile, TheHeaderNamesItsClockAndAnUnwritablePathEndsTheProcess) {
  base::testing::TempDir dir;
  struct Case {
    const char* clock;
    const char* line;
  };
  const Case cases[] = {
      {"virtual",
       R"({"clock":"virtual","height":200.0,"hz":60.0,"launch":"quon","platform":"quon","scale":2.0,"type":"header","units":"pt","width":320.0})"},
      {"wall",
       R"({"clock":"wall","height":200.0,"hz":120.0,"launch":"quon","platform":"quon","scale":2.0,"timestamp":"cpu-submit","type":"header","units":"pt","width":320.0})"},
  };
  for (const Case& c : cases) {
    const auto path = dir / (std::string(c.clock) + "/t.jsonl");
    Trace::open_clock(path.string(), c.clock, 320, 200, c.clock[0] == 'w' ? 120 : 60, 2).reset();
    EXPECT_EQ(file_lines(path), std::vector<std::string>{c.line});
  }
  // The window host's opener takes --trace-all from the settings.
  const auto all = open({(dir / "all.jsonl").string(), std::nullopt, true}, "wall", 1, 1, 60, 1);
  ASSERT_TRUE(dynamic_cast<Trace*>(all.get()));
  EXPECT_TRUE(dynamic_cast<Trace&>(*all).trace_all);

  std::ofstream(dir / "file") << "x";
  const std::string bad = (dir / "file" / "t.jsonl").string();
  EXPECT_EXIT(Trace::open(bad, 1, 1, 60, 1), ::testing::ExitedWithCode(2),
              "^" + bad + ": Not a directory\n$");
}

// Present times from a source the test feeds: each line waits for its drawable's time.
class FedSource final : public render::present_time::Source {
 public:
  void take(render::present_time::Taken& into) override {
    for (auto& r : records)
      into.push_back(r);
    records.clear();
  }
  render::present_time::Taken records;
};

TEST_F(TraceLines, WithPresentTimesALineWaitsForItsPresentAndSettlingFlushesTheRest) {
  const auto origin = base::Clock::Instant{} + std::chrono::seconds(5);
  trace->start = origin;
  auto source = std::make_shared<FedSource>();
  trace->record_source(source);
  const FrameInput in = view();
  trace->write_frame(in, {16, 1, false}, 0, 1);
  EXPECT_EQ(file_lines(path).size(), 1u) << "the line waits for its present";
  source->records.push_back({1, origin + std::chrono::milliseconds(20)});
  trace->write_frame(in, {33, 2, true}, 16.667, 1);
  source->records.push_back({2, origin + std::chrono::milliseconds(37)});
  trace->write_frame(in, {50, 3, true}, 33.333, 1);
  // Line 3 has no present yet: settling (at once) writes it without present fields.
  trace->settle_presents(std::chrono::nanoseconds(0));
  const auto lines = file_lines(path);
  ASSERT_EQ(lines.size(), 4u);
  const json one = json::parse(lines[1]), two = json::parse(lines[2]),
             three = json::parse(lines[3]);
  EXPECT_EQ(one["present_ms"], 20);
  EXPECT_FALSE(one.contains("present_dt_ms"));
  EXPECT_EQ(two["present_ms"], 37);
  EXPECT_EQ(two["present_dt_ms"], 17);
  EXPECT_EQ(two["target_ms"], 33);
  EXPECT_FALSE(three.contains("present_ms"));
  EXPECT_TRUE(lines[2].ends_with(",\"target_ms\":33,\"present_ms\":37,\"present_dt_ms\":17}"))
      << lines[2];
  // Closing reads the file back for the summary of its present times.
  ::testing::internal::CaptureStderr();
  trace.reset();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "present: 3 frames, 2 presented, 0 skipped at 60 Hz; interval p50 17.00 p95 17.00 max "
            "17.00 ms; 0 bunched (<2 ms), 0 missed (>25.00 ms); lag p50 4.00 p95 4.00 max 4.00 "
            "ms\n");
}

TEST_F(TraceLines, ALineWithoutItsPresentIsWrittenThirtyTwoFramesLater) {
  trace->record_source(std::make_shared<FedSource>());
  const FrameInput in;
  for (uint64_t i = 1; i <= 33; ++i)
    trace->write_frame(in, {std::nullopt, i, true}, double(i), 1);
  const auto lines = file_lines(path);
  trace->settle_presents(std::chrono::nanoseconds(0));
  ASSERT_EQ(lines.size(), 2u) << "the first line, after 32 further frames";
  EXPECT_EQ(
      lines[1],
      R"({"n":1,"quality":{"animating":false,"cpu_ms":1.0,"position_error_px":0.0,"retarget_lanes":0,"scene_edges":0,"velocity_error_pt_s":0.0,"why":[]},"t":1.0})");
}

// A runtime traced frame by frame: a box that slides to where the state puts it, on the
// default spring, with the motion clock stopped while `paused` is set.
struct Slide {
  float x = 10;
  bool shown = true;
  bool paused = false;
};

El slide_view(const Slide& s, runtime::Cx& cx) {
  if (s.paused) cx.time_scale = 0;
  El root = el::col().key("root").w_full().h_full();
  if (!s.shown) return root;
  return std::move(root).child(el::row().key("box").absolute(s.x, 10).size(40, 40));
}

class TraceRuntime : public TraceLines {
 protected:
  // One frame of the runtime, 1/60 s after the last, written as the driver writes it.
  json step() {
    runtime::frame::run(rt, 0, frames == 0 ? 0 : 1.0 / 60);
    return frame(read_frame(rt));
  }
  void change(auto&& edit) {
    edit(rt.state);
    quon::runtime::frame::own(rt).dirty = true;
  }

  runtime::Runtime<Slide> rt{Slide{}, slide_view, false, 320, 200, 2};
};

TEST_F(TraceRuntime, ASpringRetargetedInFlightIsCountedOnceWithItsVelocityJump) {
  step();
  change([](Slide& s) { s.x = 210; });
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(step()["quality"]["retarget_lanes"], 0) << i;  // a start from rest is no retarget
  change([](Slide& s) { s.x = 10; });
  const json turned = step();
  EXPECT_GE(turned["quality"]["retarget_lanes"].get<uint64_t>(), 1u) << turned.dump();
  const double jump = turned["quality"]["velocity_error_pt_s"].get<double>();
  EXPECT_TRUE(std::isfinite(jump) && jump >= 0 && jump < 1) << jump;  // velocity carried over
  // Read and reset: the next line counts afresh.
  EXPECT_EQ(step()["quality"]["retarget_lanes"], 0);
}

TEST_F(TraceRuntime, AnElementGoneWhileMotionIsStoppedGetsItsRemovalEntry) {
  step();
  const uint32_t box = trace->id("root/box");
  change([](Slide& s) { s.paused = true; });
  const json stopped = step();
  // Stopped motion marks every entry's intent bits with 0x33.
  ASSERT_TRUE(stopped.contains("e")) << stopped.dump();
  for (const json& e : stopped["e"])
    EXPECT_EQ((e[7].get<uint32_t>() >> 8) & 0x33u, 0x33u) << e.dump();
  // A stopped exit never ends; a change shown without motion removes the box at once.
  change([](Slide& s) { s.shown = false; });
  quon::runtime::frame::own(rt).effects.jump = true;
  const json gone = step();
  EXPECT_EQ(gone["g"], json::array({box})) << gone.dump();
  EXPECT_EQ(gone["ai"], json::parse(fmt::format("[[{}, 10.0, 10.0, 40.0, 40.0, 20, 0]]", box)));
}

TEST_F(TraceRuntime, LiveChannelSamplesOfTheRuntimeBecomeChannelsOfTheFile) {
  step();
  quon::runtime::frame::own(rt).turn_effects.traces = {{"meter", "level", 0.5f},
                                                       {"fps", "position", 60}};
  const json first = step();
  ASSERT_TRUE(first.contains("cm")) << first.dump();
  std::vector<std::string> names;
  for (const json& c : first["cm"])
    if (!c.contains("owner")) names.push_back(c["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"fps", "meter"}));  // in name order
  // An unchanged value is not written again; a new one is.
  quon::runtime::frame::own(rt).turn_effects.traces = {{"meter", "level", 0.75f}};
  const json second = step();
  ASSERT_TRUE(second.contains("c")) << second.dump();
  EXPECT_EQ(second["c"].size(), 1u) << second.dump();
  EXPECT_EQ(second["c"][0][1], 0.75);
}

}  // namespace trace_test
}  // namespace quon::tooling::trace
