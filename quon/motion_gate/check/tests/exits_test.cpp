// The exit and mount passes over hand-built recordings: how opaque an element was when it
// vanished, whether it came back, whether a mount had a transition, and which pop-out a pop-in
// replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "quon/motion_gate/check/rules.h"
#include "quon/motion_gate/tests/recording_builder.h"

namespace quon::motion_gate::check {
namespace exits_test {
namespace {

using recording_builder::Builder;
using recording_builder::snap;

// The findings of the exit pass, then the mount pass.
std::vector<Finding> passes(const Recording& rec) {
  const Working w = working(rec);
  PopOuts popped;
  std::vector<Finding> out;
  exit_pass(rec, w, popped, out);
  mount_pass(rec, w, popped, out);
  return out;
}

// A 50 × 50 card at (10, 100) on frames from..to, at the opacity.
void card(Builder& b, size_t t, uint64_t from, uint64_t to, float opacity = 1, float y = 100) {
  for (uint64_t f = from; f <= to; ++f)
    b.sample(t, f, snap(10, y, 50, 50, opacity));
}

TEST(Exits, HowOpaqueItWasWhenItVanished) {
  const struct {
    float opacity;
    uint64_t frames;
    const char* rule;
    const char* message;
  } cases[] = {
      {0.04f, 20, nullptr, nullptr},
      {0.3f, 20, "cut-exit", "unmounted at opacity 0.30 before its fade reached 0"},
      {0.5f, 20, "pop-out", "unmounted at opacity 0.50, 50×50 at (10,100)"},
      // The last sample in the last frame: it never vanished.
      {1.0f, 10, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Builder b;
    card(b, b.track("app/card"), 0, 9, c.opacity);
    b.reach(c.frames - 1);
    const auto found = passes(b.rec);
    if (!c.rule) {
      EXPECT_TRUE(found.empty()) << c.opacity;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.opacity;
    EXPECT_EQ(found[0].rule, c.rule);
    EXPECT_EQ(found[0].frame, 10u);
    EXPECT_EQ(found[0].element, "app/card");
    EXPECT_EQ(found[0].message, c.message);
  }
}

TEST(Exits, BackAtItsPlaceWithinTwelveFramesIsAFlicker) {
  const struct {
    std::vector<std::pair<uint64_t, float>> returns;  // frame and y after vanishing at 10
    const char* rule;
    const char* message;
  } cases[] = {
      {{{22, 103}},
       "flicker",
       "vanished at opacity 1.00 and came back 12 frames later at the same place"},
      {{{23, 100}}, "pop-out", "unmounted at opacity 1.00, 50×50 at (10,100)"},
      // Back elsewhere first, then at its place: the frames count to the first return.
      {{{13, 300}, {16, 100}},
       "flicker",
       "vanished at opacity 1.00 and came back 3 frames later at the same place"},
  };
  for (const auto& c : cases) {
    Builder b;
    const size_t t = b.track("app/card");
    card(b, t, 0, 9);
    for (const auto& [f, y] : c.returns)
      b.sample(t, f, snap(10, y, 50, 50));
    b.reach(40);
    const auto found = passes(b.rec);
    ASSERT_FALSE(found.empty()) << c.message;
    EXPECT_EQ(found[0].rule, c.rule);
    EXPECT_EQ(found[0].frame, 10u);
    EXPECT_EQ(found[0].message, c.message);
  }
}

TEST(Exits, AListAndItsRowVanishTogetherAsTheListAndAMovingParentIsNamed) {
  Builder b;
  const size_t list = b.track("app/list");
  const size_t row = b.track("app/list/row", list);
  card(b, list, 0, 9);
  card(b, row, 0, 9);
  b.reach(20);
  auto found = passes(b.rec);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].element, "app/list");

  // The row vanishes alone while its list fades over the frame before.
  Builder m;
  const size_t p = m.track("app/list");
  const size_t r = m.track("app/list/row", p);
  for (uint64_t f = 0; f <= 20; ++f)
    m.sample(p, f, snap(0, 0, 300, 300, f < 9 ? 1.0f : 0.9f));
  card(m, r, 0, 9);
  found = passes(m.rec);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message,
            "unmounted at opacity 1.00, 50×50 at (10,100) inside a moving container");
}

TEST(Exits, PassedOverWhenHiddenSmallExemptOrLooping) {
  const struct {
    const char* name;
    Snap last;
  } cases[] = {
      {"out of view", snap(900, 100, 50, 50)},
      {"under 16 pt²", snap(10, 100, 3, 5)},
      {"exempt", snap(10, 100, 50, 50, 1, std::numeric_limits<float>::quiet_NaN(), SHOWS | EXEMPT)},
  };
  for (const auto& c : cases) {
    Builder b;
    const size_t t = b.track("app/card");
    for (uint64_t f = 0; f < 10; ++f)
      b.sample(t, f, c.last);
    b.reach(20);
    EXPECT_TRUE(passes(b.rec).empty()) << c.name;
  }
  // A spinner (its phase wraps) is a loop: left alone.
  Builder b;
  const size_t t = b.track("app/spinner");
  for (uint64_t f = 0; f < 10; ++f)
    b.sample(t, f, snap(10, 100, 50, 50, 1, float(f % 4) / 4));
  b.reach(20);
  EXPECT_TRUE(passes(b.rec).empty());
}

TEST(Mounts, ATransitionOnTheNextFramesIsNoPopIn) {
  const struct {
    const char* name;
    std::vector<Snap> frames;  // from frame 5, the last held to frame 30
    const char* rule;
    const char* message;
  } cases[] = {
      {"still",
       {snap(10, 100, 50, 50), snap(10, 100, 50, 50), snap(10, 100, 50, 50)},
       "pop-in",
       "mounted at opacity 1.00, 50×50 at (10,100) with no transition"},
      {"0.3 more opaque",
       {snap(10, 100, 50, 50, 0.6f), snap(10, 100, 50, 50, 0.9f)},
       nullptr,
       nullptr},
      {"0.6 pt wider", {snap(10, 100, 50, 50), snap(10, 100, 50.6f, 50)}, nullptr, nullptr},
      {"half opaque",
       {snap(10, 100, 50, 50, 0.45f), snap(10, 100, 50, 50, 0.45f)},
       nullptr,
       nullptr},
      {"moved 3 pt",
       {snap(10, 100, 50, 50), snap(10, 103, 50, 50), snap(10, 103, 50, 50)},
       "appear-then-jump",
       "mounted at opacity 1.00, 50×50 at (10,100) with no transition, then "
       "moved 3 pt"},
      // 0.5 pt tall, full height on frame 9: within a quarter second (15 frames).
      {"grows from nothing",
       {snap(10, 100, 50, 0.5f), snap(10, 100, 50, 0.5f), snap(10, 100, 50, 0.5f),
        snap(10, 100, 50, 0.5f), snap(10, 100, 50, 50)},
       nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    Builder b;
    const size_t t = b.track("app/card");
    for (uint64_t f = 5; f <= 30; ++f)
      b.sample(t, f, c.frames[std::min(size_t(f - 5), c.frames.size() - 1)]);
    const auto found = passes(b.rec);
    if (!c.rule) {
      EXPECT_TRUE(found.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_EQ(found[0].rule, c.rule) << c.name;
    EXPECT_EQ(found[0].frame, 5u) << c.name;
    EXPECT_EQ(found[0].message, c.message) << c.name;
  }
}

TEST(Mounts, NoneAtTheSettleFrameOrInsideATransitioningAncestor) {
  Builder b;
  const size_t t = b.track("app/card");
  card(b, t, 5, 10);
  b.rec.settle = 5;
  EXPECT_TRUE(passes(b.rec).empty());
  b.rec.settle = 4;
  EXPECT_EQ(passes(b.rec).size(), 1u);

  Builder m;
  const size_t parent = m.track("app/panel");
  const size_t child = m.track("app/panel/card", parent);
  for (uint64_t f = 0; f <= 10; ++f)
    m.sample(parent, f, snap(0, 0, 300, 300, f < 6 ? 0.5f : 1.0f));
  card(m, child, 5, 10);
  EXPECT_TRUE(passes(m.rec).empty());
}

TEST(Mounts, APopInAtAPopOutsFrameNamesTheOneItReplaced) {
  const struct {
    const char* old_name;
    std::optional<std::string> old_text, new_text;
    bool names;
  } cases[] = {
      {"app/list/a/label", std::nullopt, std::nullopt, true},
      {"app/list/a/title", std::string("Inbox"), std::string("Inbox"), true},
      {"app/list/a/title", std::string("Inbox"), std::string("Sent"), false},
  };
  for (const auto& c : cases) {
    Builder b;
    const size_t old_t = b.track(c.old_name);
    const size_t new_t = b.track("app/list/b/label");
    for (uint64_t f = 0; f < 10; ++f)
      b.sample(old_t, f, snap(10, 40, 80, 20));
    for (uint64_t f = 10; f < 20; ++f)
      b.sample(new_t, f, snap(10, 70, 80, 20));
    if (c.old_text) b.text(old_t, 0, *c.old_text);
    if (c.new_text) b.text(new_t, 10, *c.new_text);
    const auto found = passes(b.rec);
    ASSERT_EQ(found.size(), 2u) << c.old_name;
    EXPECT_EQ(found[0].rule, "pop-out");
    EXPECT_EQ(found[1].rule, "pop-in");
    const std::string replaced = std::string("; replaces ") + short_key(c.old_name) +
                                 " which vanished from (10,40) this frame (identity lost)";
    EXPECT_EQ(found[1].message, "mounted at opacity 1.00, 80×20 at (10,70) with no transition" +
                                    (c.names ? replaced : std::string()))
        << c.old_name;
  }
}

}  // namespace
}  // namespace exits_test
}  // namespace quon::motion_gate::check
