// The motion scan over hand-built paths: where a motion starts and ends, and the shapes that
// overshoot, jiggle or reverse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/motion_gate/check/rules.h"
#include "quon/motion_gate/tests/recording_builder.h"

namespace quon::motion_gate::check {
namespace shape_test {
namespace {

using recording_builder::Builder;
using recording_builder::snap;

// The motion scan of x over a card at the positions, one a frame from frame 10, held still for
// four frames before and five after.
std::vector<Finding> path(const std::vector<float>& xs, void (*tweak)(Builder&, size_t) = nullptr) {
  Builder b;
  const size_t t = b.track("app/card");
  uint64_t f = 6;
  for (int i = 0; i < 5; ++i)
    b.sample(t, f++, snap(xs.front(), 100, 50, 50));
  for (size_t i = 1; i < xs.size(); ++i)
    b.sample(t, f++, snap(xs[i], 100, 50, 50));
  for (int i = 0; i < 5; ++i)
    b.sample(t, f++, snap(xs.back(), 100, 50, 50));
  if (tweak) tweak(b, t);
  const Working w = working(b.rec);
  std::vector<Candidate> cs;
  motion_scan(b.rec, w, t, 0, cs);
  std::vector<Finding> out;
  for (auto& [i, finding] : cs)
    out.push_back(std::move(finding));
  return out;
}

// An eased slide from 0 to the peak over 14 frames, then back to 100 over 6.
std::vector<float> slide(float peak) {
  std::vector<float> xs = {0};
  const float up[] = {2, 5, 9, 14, 20, 27, 35, 44, 54, 64, 74, 84, 93};
  for (float v : up)
    xs.push_back(v * peak / 100);
  for (int i = 0; i <= 6; ++i)
    xs.push_back(peak + (100 - peak) * float(i) / 6);
  return xs;
}

TEST(Motions, Shapes) {
  const struct {
    const char* name;
    std::vector<float> xs;
    const char* rule;
    const char* message;
  } cases[] = {
      {"overshoot", slide(104), "overshoot",
       "x 0.0 → 100.0 passes its rest by 4.0 pt (4%) over frames 11–30"},
      {"under a point past", slide(100.8f), nullptr, nullptr},
      {"two turns",
       {0, 6, 3, 10},
       "jiggle",
       "x reverses 2× over 10.0 pt (0.0 → 10.0) over frames 11–13"},
      {"two turns past the rest",
       {0, 6, 3, 10, 8},
       "overshoot",
       "x 0.0 → 8.0 passes its rest by 2.0 pt (25%) over frames 11–14"},
      {"wrong way first",
       {0, -3, 0, 10, 25, 40, 50},
       "reversal",
       "x 0.0 → 50.0 heads 3.0 pt the wrong way first over frames 11–16"},
      {"out and back",
       {0, 3, 6, 3, 0.3f},
       "reversal",
       "x goes 6.0 pt out from 0.0 and back over frames 11–14"},
      {"one way", {0, 10, 30, 50, 60}, nullptr, nullptr},
      {"two steps", {0, 6, 3}, nullptr, nullptr},
      // Three still frames keep one motion, so it passes its rest at 8; a fourth cuts it.
      {"three still frames",
       {0, 2, 4, 6, 8, 10, 10, 10, 10, 9.5f, 9, 8.5f, 8},
       "overshoot",
       "x 0.0 → 8.0 passes its rest by 2.0 pt (25%) over frames 11–22"},
      {"four still frames",
       {0, 2, 4, 6, 8, 10, 10, 10, 10, 10, 9.5f, 9, 8.5f, 8},
       nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    const auto found = path(c.xs);
    if (!c.rule) {
      EXPECT_TRUE(found.empty()) << c.name << ": " << found[0].message;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_EQ(found[0].rule, c.rule) << c.name;
    EXPECT_EQ(found[0].frame, 11u) << c.name;
    EXPECT_EQ(found[0].element, "app/card") << c.name;
    EXPECT_EQ(found[0].message, c.message) << c.name;
  }
}

TEST(Motions, NotJudgedWithAnInputFaintOrOnlyScrolled) {
  const auto overshoot = slide(104);
  EXPECT_EQ(path(overshoot).size(), 1u);
  EXPECT_TRUE(path(overshoot, [](Builder& b, size_t) { b.input(20); }).empty());
  EXPECT_EQ(path(overshoot, [](Builder& b, size_t) { b.input(10); }).size(), 1u);
  EXPECT_TRUE(path(overshoot, [](Builder& b, size_t t) {
                for (auto& [f, s] : b.rec.tracks[t].samples)
                  s.opacity = 0.2f;
              }).empty());
  // A scroll moved it on screen by as much as the offset: in content it stood still.
  EXPECT_TRUE(path(overshoot, [](Builder& b, size_t t) {
                for (auto& [f, s] : b.rec.tracks[t].samples)
                  s.scroll[0] = -s.rect[0];
              }).empty());
  EXPECT_TRUE(path(overshoot, [](Builder& b, size_t) { b.rec.settle = 30; }).empty());
}

}  // namespace
}  // namespace shape_test
}  // namespace quon::motion_gate::check
