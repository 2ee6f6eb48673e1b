// The rules over the whole run: motion after a load, motion still going at the end, and frames
// asked for after the motion ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "quon/motion_gate/check/rules.h"
#include "quon/motion_gate/tests/recording_builder.h"

namespace quon::motion_gate::check {
namespace settle_test {
namespace {

using recording_builder::Builder;
using recording_builder::snap;

std::vector<Finding> loaded(const Recording& rec) {
  std::vector<Finding> out;
  load_motion(rec, working(rec), out);
  return out;
}

// A row loaded at frame 40 (first sample 41) with a child, at y(f) and the opacity op(f) to 70.
template <class Y, class O>
Builder load(Y y, O op) {
  Builder b;
  b.rec.loads = {40};
  const size_t row = b.track("app/list/row");
  const size_t child = b.track("app/list/row/label", row);
  for (uint64_t f = 41; f <= 70; ++f) {
    b.sample(row, f, snap(0, y(f), 200, 30, op(f)));
    b.sample(child, f, snap(4, y(f) + 4, 100, 20, op(f)));
  }
  return b;
}

TEST(Settle, LoadMotion) {
  const auto one = [](float) { return 1.0f; };
  // Still to frame 49, 12 pt down from frame 50: the row is reported, its child is not.
  auto found = loaded(load([](uint64_t f) { return f < 50 ? 100.0f : 112.0f; }, one).rec);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].rule, "load-motion");
  EXPECT_EQ(found[0].element, "list/row");
  EXPECT_EQ(found[0].frame, 50u);
  EXPECT_EQ(found[0].message, "loaded at frame 41, then moved 12.0 pt by frame 50");

  found = loaded(
      load([](uint64_t) { return 100.0f; }, [](uint64_t f) { return f < 43 ? 0.2f : 1.0f; }).rec);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "loaded at frame 41, then faded 0.20 → 1.00 by frame 43");

  // An input at frame 45 ends the load window.
  Builder b = load([](uint64_t f) { return f < 50 ? 100.0f : 112.0f; }, one);
  b.input(45);
  EXPECT_TRUE(loaded(b.rec).empty());
  // The base is the second sample: a move between the first two is none.
  EXPECT_TRUE(loaded(load([](uint64_t f) { return f < 42 ? 100.0f : 112.0f; }, one).rec).empty());
  // No loads, nothing.
  b = load([](uint64_t f) { return f < 50 ? 100.0f : 112.0f; }, one);
  b.rec.loads.clear();
  EXPECT_TRUE(loaded(b.rec).empty());
}

// A 5 s run: a progress bar growing 0.2 pt a frame throughout, its fill with it, and a spinner
// (a loop) sliding back and forth.
Builder growing(uint64_t last_input) {
  Builder b;
  const size_t bar = b.track("app/progress");
  const size_t fill = b.track("app/progress/fill", bar);
  const size_t spin = b.track("app/spinner");
  for (uint64_t f = 0; f < 300; ++f) {
    b.sample(bar, f, snap(10, 10, 0.2f * float(f), 8));
    b.sample(fill, f, snap(10, 10, 0.2f * float(f), 8));
    b.sample(spin, f, snap(100 + float(f % 30), 10, 20, 20, 1, float(f % 30) / 30));
  }
  b.input(last_input);
  return b;
}

TEST(Settle, NeverSettles) {
  Builder b = growing(60);
  std::vector<Finding> out;
  never_settles(b.rec, working(b.rec), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].rule, "never-settles");
  EXPECT_EQ(out[0].element, "app/progress");
  EXPECT_EQ(out[0].frame, 270u);
  EXPECT_EQ(out[0].message, "still moving 0.20 pt/frame in the last 0.5 s");
  // The last input 50 frames before the end: h + last ≥ T, not judged.
  b = growing(250);
  out.clear();
  never_settles(b.rec, working(b.rec), out);
  EXPECT_TRUE(out.empty());
}

TEST(Settle, WakesAfterEnd) {
  Builder b;
  b.reach(199);
  b.rec.awake[120] = b.rec.awake[170] = true;
  std::vector<Finding> out;
  wakes_after_end(b.rec, out);
  EXPECT_TRUE(out.empty());
  b.rec.ended = 100;
  wakes_after_end(b.rec, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text(), fmt::format("{:<16} {:<44} @170  asked for a frame 1.17 s after the "
                                       "motion ended",
                                       "wakes-after-end", "frame"));
  // Past the frame count: nothing.
  b.rec.ended = 150;
  out.clear();
  wakes_after_end(b.rec, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace settle_test
}  // namespace quon::motion_gate::check
