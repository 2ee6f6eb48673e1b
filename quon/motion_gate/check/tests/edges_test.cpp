// The edge-step scan over hand-built tracks: jumps between still frames and the reasons a step
// is no jump (an input's reflow, streaming text, the parent's move, nothing of it in view),
// scroll content carrying its rows, the first step after a mount, and jerks.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "quon/motion_gate/check/rules.h"
#include "quon/motion_gate/tests/recording_builder.h"

namespace quon::motion_gate::check {
namespace edges_test {
namespace {

using recording_builder::Builder;
using recording_builder::snap;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The step scan's candidates over every axis of the track, or of every track.
std::vector<Finding> scan(const Recording& rec, std::optional<size_t> only = std::nullopt) {
  const Working w = working(rec);
  std::vector<Candidate> cs;
  for (size_t t = 0; t < rec.tracks.size(); ++t)
    for (size_t axis = 0; axis < 4; ++axis)
      if (!only || t == *only) step_scan(rec, w, t, axis, cs);
  std::vector<Finding> out;
  for (auto& [t, f] : cs)
    out.push_back(std::move(f));
  return out;
}

// A 200 × 40 row at y 100 on frames 0 to 20, at y 130 from frame 10.
void snapping_row(Builder& b, size_t t, float opacity = 1) {
  for (uint64_t f = 0; f <= 20; ++f)
    b.sample(t, f, snap(0, f < 10 ? 100 : 130, 200, 40, opacity));
}

TEST(EdgeSteps, AJumpBetweenStillFramesAndWhatExcusesIt) {
  const struct {
    const char* name;
    void (*extra)(Builder&, size_t row);
    bool jump;
  } cases[] = {
      {"a jump", [](Builder&, size_t) {}, true},
      // The header above grew by 30 pt in that frame, one frame after an input.
      {"reflow after an input",
       [](Builder& b, size_t) {
         const size_t h = b.track("app/header");
         for (uint64_t f = 0; f <= 20; ++f)
           b.sample(h, f, snap(0, 0, 200, f < 10 ? 70 : 100));
         b.input(9);
       },
       false},
      {"the same growth with no input",
       [](Builder& b, size_t) {
         const size_t h = b.track("app/header");
         for (uint64_t f = 0; f <= 20; ++f)
           b.sample(h, f, snap(0, 0, 200, f < 10 ? 70 : 100));
       },
       true},
      {"streaming text",
       [](Builder& b, size_t row) { b.text(row, 0, "Hello").text(row, 10, "Hello, world"); },
       false},
      {"swapped text", [](Builder& b, size_t row) { b.text(row, 0, "Hello").text(row, 10, "Bye"); },
       true},
      {"scrolling with an input",
       [](Builder& b, size_t row) {
         b.rec.tracks[row].samples[10].second.flags |= SCROLLING;
         b.input(10);
       },
       false},
      {"faint",
       [](Builder& b, size_t row) {
         for (auto& [f, s] : b.rec.tracks[row].samples)
           s.opacity = 0.2f;
       },
       false},
      {"intent",
       [](Builder& b, size_t row) { b.rec.tracks[row].samples[10].second.flags |= INTENT; }, false},
  };
  for (const auto& c : cases) {
    Builder b;
    const size_t row = b.track("app/list/row");
    snapping_row(b, row);
    c.extra(b, row);
    const auto found = scan(b.rec, row);
    if (!c.jump) {
      EXPECT_TRUE(found.empty()) << c.name << ": " << found[0].message;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_EQ(found[0].rule, "jump") << c.name;
    EXPECT_EQ(found[0].frame, 10u) << c.name;
    EXPECT_EQ(found[0].element, "list/row") << c.name;
    EXPECT_EQ(found[0].message, "y 100.0 → 130.0 (+30.0 pt) in one frame") << c.name;
  }
}

TEST(EdgeSteps, AStepMadeWithTheParentIsTheParents) {
  Builder b;
  const size_t list = b.track("app/list");
  const size_t row = b.track("app/list/row", list);
  for (uint64_t f = 0; f <= 20; ++f)
    b.sample(list, f, snap(0, f < 10 ? 50 : 80.2f, 300, 300));
  snapping_row(b, row);
  const auto found = scan(b.rec);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].element, "app/list");
}

// Content 400 pt tall in a 200 pt viewport at the top of the window jumps 40 pt up; its rows
// move with it in view. With more than two rows it is an offset jump.
TEST(EdgeSteps, ScrollContentCarryingRows) {
  const struct {
    int rows;
    const char* rule;
    const char* message;
  } cases[] = {
      {5, "offset-jump", "y 0.0 → -40.0 (-40.0 pt) in one frame, carrying 5 elements"},
      {2, "jump", "y 0.0 → -40.0 (-40.0 pt) in one frame"},
      {0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Builder b;
    const size_t content = b.track("app/log/content");
    for (uint64_t f = 0; f <= 20; ++f) {
      Snap s = snap(0, f < 10 ? 0 : -40, 300, 400);
      s.visible = {0, 0, 300, 200};
      b.sample(content, f, s);
    }
    for (int r = 0; r < c.rows; ++r) {
      const size_t row = b.track("app/log/content/row-" + std::to_string(r), content);
      for (uint64_t f = 0; f <= 20; ++f)
        b.sample(row, f, snap(0, 50 + 30 * r - (f < 10 ? 0 : 40), 300, 20));
    }
    const auto found = scan(b.rec);
    if (!c.rule) {
      EXPECT_TRUE(found.empty()) << c.rows;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.rows;
    EXPECT_EQ(found[0].rule, c.rule);
    EXPECT_EQ(found[0].element, "log/content");
    EXPECT_EQ(found[0].message, c.message);
  }
}

TEST(EdgeSteps, TheFirstStepAfterAMountAppearsThenJumps) {
  Builder b;
  const size_t t = b.track("app/toast");
  b.sample(t, 5, snap(20, 100, 100, 30));
  for (uint64_t f = 6; f <= 10; ++f)
    b.sample(t, f, snap(20, 105, 100, 30));
  auto found = scan(b.rec);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].rule, "appear-then-jump");
  EXPECT_EQ(found[0].frame, 6u);
  EXPECT_EQ(found[0].message, "y 100.0 → 105.0 (+5.0 pt) in one frame");
  b.rec.settle = 5;
  found = scan(b.rec);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].rule, "jump");
}

TEST(EdgeSteps, AJerkIsASuddenChangeOfSpeed) {
  const struct {
    float before;
    bool jerk;
  } cases[] = {{1, true}, {3, false}};
  for (const auto& c : cases) {
    Builder b;
    const size_t t = b.track("app/card");
    float x = 0;
    for (uint64_t f = 0; f <= 12; ++f) {
      b.sample(t, f, snap(x, 100, 50, 50, 1, kNaN));
      x += f < 8 ? c.before : 12;
    }
    const auto found = scan(b.rec);
    if (!c.jerk) {
      EXPECT_TRUE(found.empty()) << c.before;
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rule, "jerk");
    EXPECT_EQ(found[0].frame, 9u);
    EXPECT_EQ(found[0].message, "x step +1.0 → +12.0 pt/frame (60 → 720 pt/s)");
  }
}

TEST(EdgeSteps, StepsVisibleStepsAndTheParentsMove) {
  Builder b;
  const size_t p = b.track("p");
  const size_t c = b.track("p/c", p);
  b.sample(p, 0, snap(0, 0, 10, 10))
      .sample(p, 1, snap(3, 0, 10, 10))
      .sample(p, 3, snap(9, 0, 10, 10));
  b.sample(c, 0, snap(-20, 0, 30, 10))
      .sample(c, 1, snap(-17, 0, 30, 10))
      .sample(c, 3, snap(5, 0, 30, 10));
  const auto r = steps(b.rec.tracks[c], 0);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_FALSE(r[0]);
  EXPECT_EQ(r[1], 3.0f);
  EXPECT_FALSE(r[2]);
  // The visible part starts at the window's edge both frames: it did not move in view.
  EXPECT_EQ(visible_step(b.rec, b.rec.tracks[c], 1, 0), 0.0f);
  EXPECT_EQ(visible_step(b.rec, b.rec.tracks[c], 1, 2), 3.0f);
  EXPECT_EQ(visible_step(b.rec, b.rec.tracks[c], 2, 0), 0.0f);
  EXPECT_TRUE(moved_with_parent(b.rec, b.rec.tracks[c], 0, 1, 3.2f));
  EXPECT_FALSE(moved_with_parent(b.rec, b.rec.tracks[c], 0, 1, 3.3f));
  EXPECT_FALSE(moved_with_parent(b.rec, b.rec.tracks[c], 2, 1, 3.0f));
  EXPECT_FALSE(moved_with_parent(b.rec, b.rec.tracks[c], 0, 3, 6.0f));  // the parent skipped 2
}

}  // namespace
}  // namespace edges_test
}  // namespace quon::motion_gate::check
