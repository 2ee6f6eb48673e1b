// The identity and viewport rules over hand-built recordings: a copy mounting as its words
// leave, a scroll letting go of its end, a duplicate key, and a card landing out of sight.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quon/motion_gate/check/rules.h"
#include "quon/motion_gate/tests/recording_builder.h"

namespace quon::motion_gate::check {
namespace identity_test {
namespace {

using recording_builder::Builder;
using recording_builder::snap;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A message under `old_name` leaving from frame 20 as a copy under `new_name` mounts at `mount`
// with the words `copy`.
Builder relabelled(const std::string& words, const std::string& copy, const std::string& old_name,
                   const std::string& new_name, uint64_t mount) {
  Builder b;
  const size_t old_t = b.track(old_name);
  const size_t new_t = b.track(new_name);
  for (uint64_t f = 10; f <= 30; ++f)
    b.sample(old_t, f,
             snap(10, 100, 200, 20, f < 20 ? 1.0f : 1.0f - 0.1f * float(f - 19), kNaN,
                  f < 20 ? SHOWS : SHOWS | LEAVING));
  for (uint64_t f = mount; f <= 40; ++f)
    b.sample(new_t, f, snap(10, 130, 200, 20));
  b.text(old_t, 10, words).text(new_t, mount, copy);
  return b;
}

TEST(Identity, Remount) {
  const std::string fox = "The quick brown fox jumps over the lazy dog, twice.";
  const std::string padded = "\n  " + fox + "  ";
  std::string accents;  // 45 two-byte code points
  for (int i = 0; i < 45; ++i)
    accents += "é";
  const std::string quoted_fox =
      "\"The quick brown fox jumps over the lazy \" leaves as a copy mounts at b/text";
  const std::string quoted_accents =
      "\"" + accents.substr(0, 80) + "\" leaves as a copy mounts at b/text";
  const struct {
    const char* name;
    std::string words, copy;
    const char* old_name;
    const char* new_name;
    uint64_t mount;
    std::string message;  // empty: none
  } cases[] = {
      {"copy a frame later", padded, fox, "app/chat/a/text", "app/chat/b/text", 21, quoted_fox},
      {"two frames early", fox, fox, "app/chat/a/text", "app/chat/b/text", 18, quoted_fox},
      {"two-byte code points", accents, accents, "app/chat/a/text", "app/chat/b/text", 20,
       quoted_accents},
      {"seven bytes", " Hi, you ", "Hi, you", "app/chat/a/text", "app/chat/b/text", 21, ""},
      {"three frames late", fox, fox, "app/chat/a/text", "app/chat/b/text", 23, ""},
      {"other words", fox, fox + "!", "app/chat/a/text", "app/chat/b/text", 21, ""},
      {"another depth", fox, fox, "app/a/text", "app/list/b/text", 21, ""},
      {"two components apart", fox, fox, "app/chat/a/text", "app/list/b/text", 21, ""},
  };
  for (const auto& c : cases) {
    Builder b = relabelled(c.words, c.copy, c.old_name, c.new_name, c.mount);
    std::vector<Finding> out;
    remount(b.rec, out);
    if (c.message.empty()) {
      EXPECT_TRUE(out.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(out[0].rule, "remount");
    EXPECT_EQ(out[0].frame, 20u);
    EXPECT_EQ(out[0].element, "a/text");
    EXPECT_EQ(out[0].message, c.message) << c.name;
  }
}

// A log's content, 400 pt in a 200 pt viewport, pinned to its end from frame 10; from frame 20 a
// line a frame is appended 1 pt tall and the content no longer follows.
Builder log_view() {
  Builder b;
  const size_t view = b.track("app/log");
  const size_t content = b.track("app/log/content", view);
  for (uint64_t f = 10; f <= 30; ++f) {
    b.sample(view, f, snap(0, 0, 300, 200));
    const float h = 400 + (f < 20 ? 0.0f : float(f - 19));
    Snap s = snap(0, -200, 300, h);
    s.visible = {0, 0, 300, 200};
    b.sample(content, f, s);
  }
  return b;
}

TEST(Identity, Unpinned) {
  const struct {
    const char* name;
    const char* source;  // an input at frame 20, or none
    bool found;
  } cases[] = {{"no input", nullptr, true},
               {"a scripted input", "script", false},
               {"an event's tick", "event:tick", true}};
  for (const auto& c : cases) {
    Builder b = log_view();
    if (c.source) b.rec.inputs.emplace_back(20, c.source);
    std::vector<Finding> out;
    unpinned(b.rec, out);
    if (!c.found) {
      EXPECT_TRUE(out.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(out[0].rule, "unpinned");
    EXPECT_EQ(out[0].element, "log/content");
    EXPECT_EQ(out[0].frame, 21u);
    EXPECT_EQ(out[0].message, "its end, pinned at frame 19, is 2.0 pt below the viewport");
  }
}

TEST(Identity, Twice) {
  Builder b;
  const size_t dup = b.track("app/list/row#dup");
  const size_t faint_dup = b.track("app/list/row#dup2");
  const size_t parent_dup = b.track("app/list#dup/row");
  for (uint64_t f = 10; f <= 20; ++f) {
    b.sample(dup, f, snap(0, 0, 100, 20, f < 12 ? 0.1f : 1.0f));
    b.sample(faint_dup, f, snap(0, 0, 100, 20, 0.2f));
    b.sample(parent_dup, f, snap(0, 0, 100, 20));
  }
  std::vector<Finding> out;
  twice(b.rec, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text(), fmt::format("{:<16} {:<44} @12   a second element under its key",
                                       "twice", "list/row#dup"));
}

// A 100 × 50 card sliding `travel` pt right a frame at a time to rest at x 300, partly showing,
// then cut from view by its clip on the next frame.
Builder landing(float travel, float shown) {
  Builder b;
  const size_t card = b.track("app/board/card");
  const uint64_t steps = 20;
  for (uint64_t k = 0; k <= steps; ++k) {
    Snap s = snap(300 - travel + travel * float(k) / float(steps), 100, 100, 50);
    s.visible[2] = 100 * shown;
    b.sample(card, 10 + k, s);
  }
  Snap hidden = snap(300, 100, 100, 50);
  hidden.visible = {300, 100, 0, 0};
  b.sample(card, 31, hidden);
  return b;
}

TEST(Identity, ARemountedRowCountsItsLabelLeaving) {
  // The row leaves; its label, the track with the words, never has the flag itself.
  const std::string words = "Lunch at noon on Friday";
  Builder b;
  const size_t old_row = b.track("app/chat/a");
  const size_t old_label = b.track("app/chat/a/text", old_row);
  const size_t new_row = b.track("app/chat/b");
  const size_t new_label = b.track("app/chat/b/text", new_row);
  for (uint64_t f = 10; f <= 30; ++f) {
    b.sample(old_row, f, snap(0, 100, 300, 30, 1, kNaN, f < 20 ? SHOWS : SHOWS | LEAVING));
    b.sample(old_label, f, snap(4, 104, 200, 20));
  }
  for (uint64_t f = 21; f <= 30; ++f) {
    b.sample(new_row, f, snap(0, 130, 300, 30));
    b.sample(new_label, f, snap(4, 134, 200, 20));
  }
  b.text(old_label, 10, words).text(new_label, 21, words);
  std::vector<Finding> out;
  remount(b.rec, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].element, "a/text");
  EXPECT_EQ(out[0].frame, 20u);
  EXPECT_EQ(out[0].message, "\"Lunch at noon on Friday\" leaves as a copy mounts at b/text");
}

TEST(Identity, LandsUnseen) {
  const struct {
    float travel, shown;
    bool found;
  } cases[] = {{200, 1, true}, {30, 1, false}, {200, 0.8f, false}};
  for (const auto& c : cases) {
    std::vector<Finding> out;
    lands_unseen(landing(c.travel, c.shown).rec, out);
    if (!c.found) {
      EXPECT_TRUE(out.empty()) << c.travel << " " << c.shown;
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rule, "lands-unseen");
    EXPECT_EQ(out[0].frame, 31u);
    EXPECT_EQ(out[0].element, "board/card");
    EXPECT_EQ(out[0].message, "travelled in view, then its clip hid it where it rests");
  }
  // A child that flies and lands hidden with its card: the card alone is reported.
  Builder b = landing(200, 1);
  const size_t card = 0;
  const size_t label = b.track("app/board/card/label", card);
  for (const auto& [f, s] : std::vector(b.rec.tracks[card].samples)) {
    Snap l = s;
    l.rect[2] = 60;
    l.rect[3] = 20;
    if (l.visible[2] > 0) l.visible = l.rect;
    b.sample(label, f, l);
  }
  std::vector<Finding> out;
  lands_unseen(b.rec, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].element, "board/card");
}

}  // namespace
}  // namespace identity_test
}  // namespace quon::motion_gate::check
