// Drop specs, effect slots, pill colours and the printed form of element infos.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "quon/element/drop.h"
#include "quon/element/effect.h"
#include "quon/element/element_info.h"
#include "quon/element/pills.h"

namespace quon {
namespace {

using el::drop::DropSpec;
using el::effect::EffectSlot;
using el::pills::Pill;
using Paths = std::vector<std::string>;

TEST(DropSpec, SplitTable) {
  using Spec = DropSpec;
  const auto images =
      decltype(Spec::filter)([](std::string_view p) { return p.ends_with(".png"); });
  const auto drop = decltype(Spec::on_drop)([](States, el::drop::Paths, Tx&) {});
  struct Case {
    const char* name;
    bool accepts, filtered;
    Paths paths, accepted, rejected;
  };
  const Paths mixed = {"/a.png", "/b.txt", "/c.png"};
  const Case cases[] = {
      {"without on_drop the filter is not asked", false, true, mixed, {}, mixed},
      {"without on_drop or filter", false, false, mixed, {}, mixed},
      {"accepting everything", true, false, mixed, mixed, {}},
      {"filter keeps order on both sides", true, true, mixed, {"/a.png", "/c.png"}, {"/b.txt"}},
      {"no paths", true, true, {}, {}, {}},
  };
  for (const Case& c : cases) {
    Spec spec;
    if (c.accepts) spec.on_drop = drop;
    if (c.filtered) spec.filter = images;
    const auto split = spec.split(c.paths);
    EXPECT_EQ(split.accepted, c.accepted) << c.name;
    EXPECT_EQ(split.rejected, c.rejected) << c.name;
  }
}

TEST(EffectSlot, EqualityIsBitForBit) {
  const EffectSlot base{3, {1, 0.0f, NAN, 4}, 9};
  struct Case {
    const char* name;
    EffectSlot other;
    bool equal;
  };
  const Case cases[] = {
      {"same bits, NaN included", {3, {1, 0.0f, NAN, 4}, 9}, true},
      {"negative zero differs", {3, {1, -0.0f, NAN, 4}, 9}, false},
      {"another NaN payload differs",
       {3, {1, 0.0f, std::bit_cast<float>(0x7fc00001u), 4}, 9},
       false},
      {"kind", {4, {1, 0.0f, NAN, 4}, 9}, false},
      {"extra", {3, {1, 0.0f, NAN, 4}, 8}, false},
      {"parameter", {3, {1, 0.0f, NAN, 5}, 9}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(base == c.other, c.equal) << c.name;
}

text::Span coloured(uint32_t start, uint32_t end, text::Color c) {
  text::Span s;
  s.start = start;
  s.end = end;
  s.color = c;
  return s;
}

TEST(Pills, PillsWithoutColoursLeaveTheFlattenedRuns) {
  text::Span bold;
  bold.start = 0;
  bold.end = 10;
  bold.weight = 700;
  const std::vector<text::Span> spans = {bold, coloured(4, 8, {1, 0, 0, 1})};
  const std::vector<Pill> pills = {{false, {0, 1, 0, 1}, 2, 6}};
  EXPECT_EQ(el::pills::with_pill_colors(spans, pills), text::span::flatten_spans(spans));
  EXPECT_EQ(el::pills::with_pill_colors(spans, {}), text::span::flatten_spans(spans));
}

TEST(Pills, PillColourWinsOverItsText) {
  const std::vector<text::Span> spans = {coloured(0, 10, {1, 0, 0, 1})};
  const std::vector<Pill> pills = {{true, {0, 1, 0, 1}, 2, 5}, {false, {0, 0, 1, 1}, 6, 8}};
  const auto runs = el::pills::with_pill_colors(spans, pills);
  std::vector<text::Span> expected = {coloured(0, 10, {1, 0, 0, 1}), coloured(2, 5, {0, 1, 0, 1})};
  EXPECT_EQ(runs, text::span::flatten_spans(expected));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].start, 2u);
  EXPECT_EQ(runs[1].end, 5u);
  EXPECT_EQ(runs[1].color, (text::Color{0, 1, 0, 1}));
}

TEST(ElementInfo, PrintsAsOneJsonObjectThatReadsBack) {
  ElementInfo info;
  info.key_path = "root/list/#2/\"quoted\"\\\n";
  info.source_text = "Hello\tworld \xe2\x80\xa2";
  info.frame = {1.5f, 2, 300, 40};
  info.clip = {-1e6f, -1e6f, 2e6f, 2e6f};
  info.fill = {true, true, Color{0.25f, 0.5f, 1, 1}};
  info.flight_lands = true;
  info.launches_carried = 0.75f;
  info.node_time = 12.0625;
  info.loop_phase = 0.5f;
  info.anchor_depth = 3;
  info.anchor_opacity = NAN;
  info.intent = 5;
  info.selection = std::array<uint32_t, 2>{2, 7};
  info.flags[ElementInfo::kVisible] = 1;
  info.flags[ElementInfo::kAnchored] = 1;

  const std::string line = to_json(info);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const auto j = nlohmann::json::parse(line);
  EXPECT_EQ(j["key_path"], info.key_path);
  EXPECT_EQ(j["source_text"], *info.source_text);
  EXPECT_EQ(j["frame"], nlohmann::json({1.5, 2, 300, 40}));
  EXPECT_EQ(j["clip"][0].get<float>(), -1e6f);
  EXPECT_EQ(j["fill"]["tracked"], true);
  EXPECT_EQ(j["fill"]["value"], nlohmann::json({0.25, 0.5, 1, 1}));
  EXPECT_EQ(j["text_color"]["tracked"], false);
  EXPECT_EQ(j["flight_lands"], true);
  EXPECT_EQ(j["launches_carried"].get<float>(), 0.75f);
  EXPECT_EQ(j["node_time"].get<double>(), 12.0625);
  EXPECT_EQ(j["loop_phase"].get<float>(), 0.5f);
  EXPECT_TRUE(j["anchor_opacity"].is_null());
  EXPECT_EQ(j["intent"], 5);
  EXPECT_EQ(j["selection"], nlohmann::json({2, 7}));
  ASSERT_EQ(j["flags"].size(), size_t(ElementInfo::kFlagCount));
  EXPECT_EQ(j["flags"]["visible"], true);
  EXPECT_EQ(j["flags"]["anchored"], true);
  EXPECT_EQ(j["flags"]["hovered"], false);
}

TEST(ElementInfo, AbsentReadingsPrintAsNull) {
  const auto j = nlohmann::json::parse(to_json(ElementInfo{}));
  EXPECT_TRUE(j["source_text"].is_null());
  EXPECT_TRUE(j["loop_phase"].is_null());
  EXPECT_TRUE(j["selection"].is_null());
  EXPECT_EQ(j["key_path"], "");
}

}  // namespace
}  // namespace quon
