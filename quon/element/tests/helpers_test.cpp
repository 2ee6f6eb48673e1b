// Drop specs, effect slots and pill colours.
#include <gtest/gtest.h>

#include <cmath>

#include "quon/element/drop.h"
#include "quon/element/effect.h"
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

}  // namespace
}  // namespace quon
