// The stop-start and scroll-commit rules over hand-built recordings: rows that move in kicks
// (rests of 3 frames after a point of travel) against rests too short or too long, reversed
// kicks, inputs, faint frames, loops and a parent with its child; scroll runs with their commit
// frames and causes.
#include "quon/motion_gate/check/kicks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "quon/motion_gate/check/commits.h"
#include "quon/motion_gate/tests/recording_builder.h"

namespace quon::motion_gate::check::kicks {
namespace kicks_test {
namespace {

using recording_builder::Builder;
using recording_builder::snap;

// Per-frame steps of x: `moves` kicks of +1 pt each followed by `rest` still frames, starting at
// frame 2 (frame 0 is the settle frame, never shown, and frame 1 starts the scan), then still up
// to frame 200.
// Each kick moves for `length` frames.
std::vector<float> kicked(int moves, int rest, std::function<float(int)> sign = {},
                          int length = 1) {
  std::vector<float> steps{0, 0};
  for (int k = 0; k < moves; ++k) {
    for (int m = 0; m < length; ++m)
      steps.push_back(sign ? sign(k) : 1.0f);
    for (int r = 0; r < rest; ++r)
      steps.push_back(0);
  }
  steps.resize(std::max<size_t>(steps.size(), 200), 0);
  return steps;
}

// A track at x = the steps summed (and y when `on_y`).
size_t add(Builder& b, const std::string& name, const std::vector<float>& steps,
           std::optional<size_t> parent = std::nullopt, bool on_y = false) {
  const size_t t = b.track(name, parent);
  float c = 100;
  for (size_t f = 0; f < steps.size(); ++f) {
    c += steps[f];
    b.sample(t, f, on_y ? snap(100, c, 50, 20) : snap(c, 100, 50, 20));
  }
  return t;
}

std::vector<Finding> run(const Builder& b, const std::set<size_t>& loops = {}) {
  std::vector<Finding> out;
  kicks(b.rec, loops, out);
  return out;
}

TEST(StopStart, ThreeKicksInTwoSecondsAtSixtyFrames) {
  Builder b;
  add(b, "app/list/row-1", kicked(4, 3));
  const auto got = run(b);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rule, "stop-start");
  EXPECT_EQ(got[0].element, "list/row-1");
  EXPECT_EQ(got[0].frame, 6u);  // moved at 2, rested at 3 to 5, off again at 6
  EXPECT_EQ(got[0].message, "x rests and sets off again 3 times in 2 s");
}

TEST(StopStart, WhatIsNotAKick) {
  const struct {
    const char* name;
    std::vector<float> steps;
    size_t want;
  } cases[] = {
      {"still", std::vector<float>(200, 0.004f), 0},
      {"rests of 2 frames", kicked(6, 2), 0},
      {"rests of 30 frames (half a second)", kicked(4, 30), 1},
      {"rests of 31 frames", kicked(4, 31), 0},
      {"reversed each time", kicked(6, 3, [](int k) { return k % 2 ? -1.0f : 1.0f; }), 0},
      {"travel under a quarter point", kicked(6, 3, [](int) { return 0.2f; }), 0},
      {"kicks 70 frames apart, two within 2 s", kicked(4, 30, {}, 40), 0},
      {"kicks 60 frames apart, three within 2 s", kicked(4, 30, {}, 30), 1},
  };
  for (const auto& c : cases) {
    Builder b;
    add(b, "row", c.steps);
    EXPECT_EQ(run(b).size(), c.want) << c.name;
  }
}

TEST(StopStart, OnlyInputsNotNamedEventDisqualifyAWindow) {
  const struct {
    const char* source;
    uint64_t at;
    size_t want;
  } cases[] = {{"script", 7, 0},
               {"script", 14, 0},
               {"script", 15, 1},  // after the third kick at 14
               {"event-data", 7, 1},
               {"even", 7, 0}};
  for (const auto& c : cases) {
    Builder b;
    add(b, "row", kicked(4, 3));
    b.rec.inputs.emplace_back(c.at, c.source);
    EXPECT_EQ(run(b).size(), c.want) << c.source << " at " << c.at;
  }
  // A window spoiled by an input gives way to the next one that holds n kicks.
  Builder b;
  add(b, "row", kicked(5, 3));
  b.rec.inputs.emplace_back(7, "script");
  const auto got = run(b);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].frame, 10u);
}

TEST(StopStart, FaintOrHiddenSamplesBreakTheRunAndLoopsAreSkipped) {
  Builder b;
  const size_t t = add(b, "row", kicked(4, 3));
  b.rec.tracks[t].samples[7].second.opacity = 0.2f;  // mid-rest after the first kick
  EXPECT_TRUE(run(b).empty());
  b.rec.tracks[t].samples[7].second.opacity = 1;
  b.rec.tracks[t].samples[7].second.visible = {0, 700, 50, 20};  // out of the 800 × 600 view
  EXPECT_TRUE(run(b).empty());
  b.rec.tracks[t].samples[7].second.visible = b.rec.tracks[t].samples[7].second.rect;
  EXPECT_EQ(run(b).size(), 1u);
  EXPECT_TRUE(run(b, {t}).empty());
}

TEST(StopStart, AxisOrderAndTheOuterElementFirst) {
  // Both axes kick: only x is reported.
  Builder both;
  const size_t t = add(both, "row", kicked(4, 3));
  for (auto& [f, s] : both.rec.tracks[t].samples)
    s.rect[1] = s.rect[0], s.visible = s.rect;
  auto got = run(both);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].message.starts_with("x ")) << got[0].message;
  Builder y;
  add(y, "row", kicked(4, 3), std::nullopt, true);
  got = run(y);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, "y rests and sets off again 3 times in 2 s");

  // Child before parent in track order, kicking in the same frames: only the parent is
  // reported; a sibling of the parent's child too is dropped; an unrelated row is kept.
  Builder b;
  const size_t list = b.track("list");
  const size_t row = add(b, "list/row", kicked(4, 3), list);
  add(b, "list/row/label", kicked(4, 3), row);
  add(b, "list/row/icon", kicked(4, 3), row);
  add(b, "other", kicked(4, 3));
  b.rec.tracks[list].samples.clear();
  got = run(b);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].element, "other");  // depth 1 before depth 2
  EXPECT_EQ(got[1].element, "list/row");
  EXPECT_EQ(depth(b.rec.tracks, row + 1), 3u);
  EXPECT_EQ(ancestors(b.rec.tracks, row + 1), (std::vector<size_t>{row + 1, row, list}));
}

// A scroll run over frames [from, from + length) of a 100-frame recording, with commits of
// `causes` on the first `commits` of its frames.
void scroll(Builder& b, uint64_t from, uint64_t length, uint64_t commits, uint16_t causes = 1) {
  b.reach(99);
  for (uint64_t k = 0; k < length; ++k)
    b.commit(from + k, true, k < commits ? causes : 0);
}

std::vector<Finding> scroll_commits(const Builder& b) {
  std::vector<Finding> out;
  commits::scroll_commit(b.rec, out);
  return out;
}

TEST(ScrollCommit, SixOrMoreCommitsAndAQuarterOfTheRun) {
  const struct {
    uint64_t length, commits;
    size_t want;
  } cases[] = {{20, 6, 1}, {40, 6, 0}, {10, 5, 0}, {24, 6, 1}, {25, 6, 0}};
  for (const auto& c : cases) {
    Builder b;
    scroll(b, 10, c.length, c.commits);
    b.commit(5, false, 1);  // outside the scroll
    EXPECT_EQ(scroll_commits(b).size(), c.want) << c.commits << " of " << c.length;
  }
  Builder b;
  scroll(b, 10, 20, 6);
  b.commit(12, true, 0x8);
  const auto got = scroll_commits(b);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].element, "frame");
  EXPECT_EQ(got[0].rule, "scroll-commit");
  EXPECT_EQ(got[0].frame, 10u);
  EXPECT_EQ(got[0].message,
            "ran the view on 6 of the 20 frames of a scroll (poll, read): the debug build's "
            "`quon:` warning names the site");
  EXPECT_EQ(commits::commit_frames(b.rec, 0, 100), (std::vector<uint64_t>{10, 11, 12, 13, 14, 15}));
}

TEST(ScrollCommit, TwoScrollsOneFrameApartAreTwoRuns) {
  Builder b;
  scroll(b, 10, 10, 6, 2);
  scroll(b, 21, 10, 6, 4);
  const auto got = scroll_commits(b);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].frame, 10u);
  EXPECT_EQ(got[1].frame, 21u);
  EXPECT_EQ(got[0].message.substr(0, 50), "ran the view on 6 of the 10 frames of a scroll (in");
  EXPECT_NE(got[1].message.find("(layout)"), std::string::npos);
  // Joined, the same frames make one run of 21 with 12 commits.
  b.commit(20, true, 0);
  EXPECT_EQ(scroll_commits(b).size(), 1u);
}

}  // namespace
}  // namespace kicks_test
}  // namespace quon::motion_gate::check::kicks
