// The rule table, a finding's text, the key shortener, the loop set, the loop-jump rule, the
// intent filter and the driver's filters and final order, over hand-built recordings.
#include "quon/motion_gate/check/check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quon/motion_gate/check/intent.h"
#include "quon/motion_gate/check/loops.h"
#include "quon/motion_gate/tests/recording_builder.h"

namespace quon::motion_gate::check {
namespace check_test {
namespace {

using recording_builder::Builder;
using recording_builder::snap;

TEST(Rules, ThresholdsByExactName) {
  EXPECT_EQ(RULES.size(), 27u);
  EXPECT_EQ(threshold("jerk"), 10.0f);
  EXPECT_EQ(threshold("loop-jump"), 0.03f);
  EXPECT_EQ(threshold("twice"), 0.0f);
  EXPECT_EQ(threshold("Jerk"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(threshold(""), std::numeric_limits<float>::infinity());
}

TEST(Findings, TextIsPaddedAndNeverCut) {
  const Finding f{"0123456789", "M", "jerk", 7};
  EXPECT_EQ(f.text(),
            "jerk" + std::string(12, ' ') + " 0123456789" + std::string(34, ' ') + " @7    M");
  const Finding wide{std::string(50, 'e'), "m", "appear-then-jump-x", 12345};
  EXPECT_EQ(wide.text(), "appear-then-jump-x " + std::string(50, 'e') + " @12345 m");
}

TEST(Findings, ShortKeys) {
  const struct {
    std::string_view key, want;
  } cases[] = {{"app/list/#3/row-7/label", "row-7/label"},
               {"a/b/#1/c/#2", "b/#1/c/#2"},
               {"list/#3/#0", "list/#3/#0"},
               {"#1/#2", "#1/#2"},
               {"solo", "solo"},
               {"", ""},
               {"a//b", "/b"}};
  for (const auto& c : cases)
    EXPECT_EQ(short_key(c.key), c.want) << c.key;
}

TEST(Findings, VisibleAreaAndShows) {
  Snap s = snap(-10, 590, 30, 20);
  EXPECT_EQ(visible_area(s, 800, 600), 200);
  EXPECT_TRUE(shows(s, 800, 600));
  s.opacity = 0.02f;
  EXPECT_FALSE(shows(s, 800, 600));
  EXPECT_TRUE(faint(s));
  EXPECT_FALSE(shows(snap(800, 0, 10, 10), 800, 600));
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A track of phases, one sample a frame from frame 0.
Builder phased(const std::vector<float>& phases, uint64_t frames = 0) {
  Builder b;
  const size_t t = b.track("app/spinner");
  for (size_t i = 0; i < phases.size(); ++i)
    b.sample(t, i, snap(0, 0, 10, 10, 1, phases[i]));
  if (frames) b.reach(frames - 1);
  return b;
}

TEST(Loops, ByPhase) {
  const struct {
    const char* name;
    std::vector<float> phases;
    uint64_t frames;
    bool loops;
  } cases[] = {
      {"wraps once", {0.9f, 0.98f, 0.01f, 0.01f}, 10, true},
      {"advances to the last frame", {0.1f, 0.2f, 0.3f}, 0, true},
      {"stopped before the end", {0.1f, 0.2f, 0.3f, 0.3f}, 0, false},
      {"stopped, run goes on", {0.1f, 0.2f, 0.3f}, 10, false},
      {"holds 1.0 twice", {0.1f, 0.5f, 1.0f, 1.0f, 0.2f}, 0, false},
      {"no phase", {kNaN, kNaN, kNaN}, 0, false},
  };
  for (const auto& c : cases) {
    Builder b = phased(c.phases, c.frames);
    EXPECT_EQ(loops::is_looping(b.rec.tracks[0], b.rec.frames), c.loops) << c.name;
  }
}

TEST(Loops, DescendantsFollowAndOscillationCountsTurnsWithoutInput) {
  Builder b = phased({0.9f, 0.98f, 0.01f, 0.1f}, 10);
  const size_t child = b.track("app/spinner/dot", 0);
  const size_t grandchild = b.track("app/spinner/dot/x", child);
  b.track("app/other");
  EXPECT_EQ(loops::looping(b.rec), (std::set<size_t>{0, child, grandchild}));

  // 100 frames, moving on 60 of them (x up 1 pt a frame, then down, 5 turns), resting 39.
  const auto row = [](bool inputs) {
    Builder r;
    const size_t t = r.track("row");
    float x = 0;
    for (uint64_t f = 0; f < 100; ++f) {
      if (f <= 60) x += ((f / 12) % 2 == 0) ? 1.0f : -1.0f;
      r.sample(t, f, snap(x, 0, 10, 10));
      if (inputs && f > 0 && f % 12 == 0) r.input(f - 1);
    }
    return r;
  };
  EXPECT_EQ(loops::looping(row(false).rec), (std::set<size_t>{0}));
  EXPECT_TRUE(loops::looping(row(true).rec).empty());
}

TEST(Loops, LoopJump) {
  const auto run = [](std::vector<float> steps, std::vector<uint64_t> gaps = {}) {
    Builder b;
    const size_t t = b.track("app/list/#2/spinner");
    float p = 0;
    uint64_t f = 0;
    b.sample(t, f, snap(0, 0, 10, 10, 1, p));
    for (size_t i = 0; i < steps.size(); ++i) {
      p = std::fmod(p + steps[i], 1.0f);
      f += i < gaps.size() ? gaps[i] : 1;
      b.sample(t, f, snap(0, 0, 10, 10, 1, p));
    }
    std::vector<Finding> out;
    loops::loop_jump(b.rec, out);
    return out;
  };
  std::vector<float> steady(10, 0.05f);

  std::vector<float> jumped = steady;
  jumped[6] = 0.30f;
  auto found = run(jumped);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].rule, "loop-jump");
  EXPECT_EQ(found[0].element, "list/#2/spinner");
  EXPECT_EQ(found[0].frame, 7u);
  EXPECT_EQ(found[0].message, "phase stepped 0.300 where it steps 0.050 a frame");

  std::vector<float> over_two = steady;
  over_two[6] = 0.10f;
  std::vector<uint64_t> gaps(10, 1);
  gaps[6] = 2;
  EXPECT_TRUE(run(over_two, gaps).empty());
  over_two[6] = 0.20f;
  found = run(over_two, gaps);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "phase stepped 0.200 over 2 frames where it steps 0.050 a frame");

  // Pairs further apart than a tenth of a second make no step; a paused step and its follower
  // are not kept.
  std::vector<float> far = steady;
  far[6] = 0.40f;
  gaps[6] = 7;
  EXPECT_TRUE(run(far, gaps).empty());
  std::vector<float> paused = steady;
  paused[5] = 0;
  paused[6] = 0.30f;
  EXPECT_TRUE(run(paused).empty());
  EXPECT_TRUE(run({0.05f, 0.05f, 0.05f, 0.3f}).empty());  // three one-frame steps kept: skipped
}

TEST(Intent, MasksExcuseAtTheFrameOrTheOneBefore) {
  EXPECT_EQ(intent_mask("snap"), 0x30);
  EXPECT_EQ(intent_mask("remount"), 0);
  EXPECT_EQ(intent_mask("snaps"), 0);
  const auto findings_after = [](uint16_t intent, uint64_t at, std::vector<Finding> fs) {
    Builder b;
    const size_t t = b.track("app/card");
    b.track("other/card");
    for (uint64_t f = 0; f < 10; ++f) {
      std::optional<paint::Paint> p = paint::Paint{};
      if (f == at) p->intent = intent;
      b.sample(t, f, snap(0, 0, 10, 10), p);
    }
    excused(b.rec, fs);
    return fs;
  };
  const auto one = [](std::string_view rule, uint64_t frame) {
    return std::vector<Finding>{{"app/card", "m", rule, frame}};
  };
  EXPECT_TRUE(findings_after(0x10, 5, one("jump", 5)).empty());
  EXPECT_TRUE(findings_after(0x10, 4, one("jump", 5)).empty());
  EXPECT_EQ(findings_after(0x10, 3, one("jump", 5)).size(), 1u);
  EXPECT_TRUE(findings_after(0x20, 5, one("snap", 5)).empty());
  EXPECT_EQ(findings_after(0x20, 5, one("jump", 5)).size(), 1u);
  EXPECT_TRUE(findings_after(0x10, 0, one("jump", 0)).empty());
  for (std::string_view rule : {"remount", "twice", "loop-jump", "scroll-commit"})
    EXPECT_EQ(findings_after(0xFFFF, 5, one(rule, 5)).size(), 1u) << rule;
  EXPECT_EQ(findings_after(0, 5, one("jump", 5)).size(), 1u);
  // Either of two tracks with the same short key excuses it; order of the others kept.
  Builder b;
  const size_t a = b.track("x/app/card");
  const size_t c = b.track("y/app/card");
  paint::Paint p;
  p.intent = 0x40;
  b.sample(a, 0, snap(0, 0, 1, 1), paint::Paint{});
  b.sample(c, 3, snap(0, 0, 1, 1), p);
  std::vector<Finding> fs = {
      {"app/card", "1", "jump", 3}, {"app/card", "2", "flash", 3}, {"app/card", "3", "pop-in", 3}};
  excused(b.rec, fs);
  ASSERT_EQ(fs.size(), 2u);
  EXPECT_EQ(fs[0].message, "1");
  EXPECT_EQ(fs[1].message, "3");
}

TEST(Driver, AncestorFilterDropsAChildMovingWithItsParentWithinTwoFrames) {
  Builder b;
  const size_t parent = b.track("p");
  const size_t child = b.track("p/c", parent);
  const size_t grandchild = b.track("p/c/g", child);
  const auto survivors = [&](uint64_t parent_frame, std::string_view rule) {
    std::vector<Candidate> cs = {{parent, {"p", "", rule, parent_frame}},
                                 {grandchild, {"p/c/g", "", rule, 10}}};
    std::vector<Finding> out;
    ancestor_filter(b.rec, cs, out);
    return out.size();
  };
  EXPECT_EQ(survivors(8, "jerk"), 1u);
  EXPECT_EQ(survivors(12, "jerk"), 1u);
  EXPECT_EQ(survivors(7, "jerk"), 2u);
  EXPECT_EQ(survivors(8, "jump"), 2u);
  // Dropped candidates still count for their own children.
  std::vector<Candidate> chain = {{parent, {"p", "", "snap", 4}},
                                  {child, {"p/c", "", "snap", 5}},
                                  {grandchild, {"p/c/g", "", "snap", 7}}};
  std::vector<Finding> out;
  ancestor_filter(b.rec, chain, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].element, "p");
}

TEST(Driver, UnsettledFramesExcuseLoadRulesForTwoFrames) {
  Builder b;
  b.rec.loads = {10};
  std::vector<Finding> fs = {{"a", "", "pop-in", 11},    {"a", "", "pop-in", 12},
                             {"a", "", "pop-in", 13},    {"a", "", "pop-in", 9},
                             {"a", "", "fade-snap", 10}, {"a", "", "jerk", 10}};
  unsettled_filter(b.rec, fs);
  ASSERT_EQ(fs.size(), 3u);
  EXPECT_EQ(fs[0].frame, 13u);
  EXPECT_EQ(fs[1].frame, 9u);
  EXPECT_EQ(fs[2].rule, "jerk");
}

TEST(Driver, AnEmptyRecordingHasNoFindingsAndFindingsComeSortedByFrameThenRule) {
  EXPECT_TRUE(check(Recording(800, 600, 60)).empty());
  Builder b;
  for (const char* name : {"b/spin", "a/spin"}) {
    const size_t t = b.track(name);
    float p = 0;
    for (uint64_t f = 0; f < 12; ++f) {
      p = std::fmod(p + (f == 8 ? 0.5f : 0.05f), 1.0f);
      b.sample(t, f, snap(0, 0, 10, 10, 1, p));
    }
  }
  const size_t t = b.track("c/spin");
  float p = 0;
  for (uint64_t f = 0; f < 12; ++f) {
    p = std::fmod(p + (f == 4 ? 0.5f : 0.05f), 1.0f);
    b.sample(t, f, snap(0, 0, 10, 10, 1, p));
  }
  const auto fs = check(b.rec);
  ASSERT_EQ(fs.size(), 3u);
  EXPECT_EQ(fs[0].element, "c/spin");
  EXPECT_EQ(fs[1].element, "b/spin");  // same frame and rule: generation order
  EXPECT_EQ(fs[2].element, "a/spin");
}

}  // namespace
}  // namespace check_test
}  // namespace quon::motion_gate::check
