// The opacity and text scans over hand-built tracks: dips that come back, words swapped in one
// frame, and opacity that blinks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/motion_gate/check/rules.h"
#include "quon/motion_gate/tests/recording_builder.h"

namespace quon::motion_gate::check {
namespace opacity_test {
namespace {

using recording_builder::Builder;
using recording_builder::snap;

std::vector<Finding> scan(const Recording& rec, size_t track) {
  const Working w = working(rec);
  std::vector<Candidate> cs;
  opacity_scan(rec, w, track, cs);
  std::vector<Finding> out;
  for (auto& [t, f] : cs)
    out.push_back(std::move(f));
  return out;
}

// A 50 × 50 card at the opacities, one a frame from frame 10, held at the last to frame 60.
Builder faded(const std::vector<float>& opacities) {
  Builder b;
  const size_t t = b.track("app/card");
  for (uint64_t f = 10; f <= 60; ++f)
    b.sample(t, f,
             snap(10, 100, 50, 50, opacities[std::min<size_t>(f - 10, opacities.size() - 1)]));
  return b;
}

TEST(Opacity, DipsAndBlinks) {
  std::vector<float> slow = {1.0f};
  for (int i = 1; i <= 20; ++i)
    slow.push_back(1.0f - 0.025f * float(i));
  for (int i = 1; i <= 20; ++i)
    slow.push_back(0.5f + 0.025f * float(i));
  const struct {
    const char* name;
    std::vector<float> opacities;
    int inputs;                     // between the dip's start and its return
    std::vector<std::string> want;  // "rule @frame message"
  } cases[] = {
      {"dip", {1.0f, 0.5f, 0.95f}, 0, {"flicker @11 opacity 1.00 → 0.50 → 0.95 over frames 10–12"}},
      {"dip between a press and a release", {1.0f, 0.55f, 0.95f}, 2, {}},
      {"dip and one input",
       {1.0f, 0.55f, 0.95f},
       1,
       {"flicker @11 opacity 1.00 → 0.55 → 0.95 over frames 10–12"}},
      // 40 frames down and back: longer than 0.3 s (18 frames).
      {"slow dip", slow, 0, {}},
      {"dip from 0.55", {0.55f, 0.2f, 0.55f}, 0, {}},
      {"blink on", {0.0f, 1.0f}, 0, {"fade-snap @11 opacity 0.00 → 1.00 in one frame"}},
      {"step of 0.6", {1.0f, 0.4f}, 0, {"fade-snap @11 opacity 1.00 → 0.40 in one frame"}},
      {"step of 0.4", {1.0f, 0.6f}, 0, {}},
  };
  for (const auto& c : cases) {
    Builder b = faded(c.opacities);
    for (int i = 0; i < c.inputs; ++i)
      b.input(11 + uint64_t(i));
    std::vector<std::string> got;
    for (const Finding& f : scan(b.rec, 0))
      got.push_back(std::string(f.rule) + " @" + std::to_string(f.frame) + " " + f.message);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(Opacity, ABlinkOfASmallOrHiddenElementIsNoFadeSnap) {
  Builder b;
  const size_t t = b.track("app/dot");
  b.sample(t, 10, snap(10, 100, 3, 3, 0)).sample(t, 11, snap(10, 100, 3, 3, 1));
  EXPECT_TRUE(scan(b.rec, t).empty());
  b.rec.tracks[t].samples[1].second.flags = 0;
  b.rec.tracks[t].samples[0].second.rect = b.rec.tracks[t].samples[1].second.rect = {0, 0, 40, 40};
  b.rec.tracks[t].samples[0].second.visible =
      b.rec.tracks[t].samples[1].second.visible = {0, 0, 40, 40};
  EXPECT_TRUE(scan(b.rec, t).empty());  // not drawn
}

TEST(Opacity, TextSwaps) {
  const struct {
    const char* from;
    const char* to;
    bool exact;
    bool swap;
  } cases[] = {
      {"12 items", "13 items", false, false}, {"12 items", "13 items", true, true},
      {"3 new", "12 new", false, false},      {"Save", "Saved", false, false},
      {"Saved", "Save", false, false},        {"Save", "Done", false, true},
  };
  for (const auto& c : cases) {
    Builder b;
    const size_t t = b.track("app/bar/label");
    for (uint64_t f = 0; f <= 20; ++f)
      b.sample(t, f, snap(10, 10, 80, 20));
    b.text(t, 0, c.from).text(t, 10, c.to);
    b.rec.exact_text = c.exact;
    const auto found = scan(b.rec, t);
    if (!c.swap) {
      EXPECT_TRUE(found.empty()) << c.from << " → " << c.to;
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rule, "text-swap");
    EXPECT_EQ(found[0].frame, 10u);
    EXPECT_EQ(found[0].element, "bar/label");
    EXPECT_EQ(found[0].message, std::string("\"") + c.from + "\" → \"" + c.to + "\" in one frame");
  }
  // A container's words are its children's: never judged.
  Builder b;
  const size_t t = b.track("app/bar");
  const size_t child = b.track("app/bar/icon", t);
  for (uint64_t f = 0; f <= 20; ++f)
    b.sample(t, f, snap(10, 10, 80, 20)).sample(child, f, snap(10, 10, 20, 20));
  b.text(t, 0, "Save").text(t, 10, "Done");
  EXPECT_TRUE(scan(b.rec, t).empty());
}

TEST(Opacity, DigitMask) {
  EXPECT_EQ(mask_digits("3 new"), "# new");
  EXPECT_EQ(mask_digits("12 new"), "# new");
  EXPECT_EQ(mask_digits("v1.25 #2"), "v#.# #");
  EXPECT_EQ(mask_digits("٣ new"), "٣ new");  // only ASCII digits
}

}  // namespace
}  // namespace opacity_test
}  // namespace quon::motion_gate::check
