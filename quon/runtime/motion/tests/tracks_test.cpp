// Word starts of revealing text, the ease-out fade, the instant table and stack heights.
#include "quon/runtime/motion/tracks.h"

#include <gtest/gtest.h>

#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

TEST(WordStarts, SplitAtWhiteSpaceFromAnyBoundary) {
  struct Case {
    std::string text;
    size_t from;
    std::vector<uint32_t> want;
  };
  const Case cases[] = {
      {"  hello  world", 0, {2, 9}},
      {"  hello  world", 4, {4, 9}},  // the rest of hello counts as a word
      {"a\u00a0b", 0, {0, 3}},        // a no-break space separates
      {"a\u200bb", 0, {0}},           // a zero width space does not
      {"x\u3000y\tz", 0, {0, 4, 6}},
      {"", 0, {}},
      {"word ", 5, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> out;
    motion::tracks::word_starts(c.text, c.from, out);
    EXPECT_EQ(out, c.want) << c.text << " from " << c.from;
  }
}

TEST(WordStartsDeathTest, RejectsAStartInsideACharacter) {
  std::vector<uint32_t> out;
  EXPECT_DEATH(motion::tracks::word_starts("\u00e9t\u00e9", 1, out),
               "quon: word_starts from inside a character");
}

TEST(EaseOut, ClampsThenEases) {
  EXPECT_FLOAT_EQ(motion::tracks::ease_out(0.5f), 0.875f);
  EXPECT_EQ(motion::tracks::ease_out(-1), 0);
  EXPECT_EQ(motion::tracks::ease_out(2), 1);
  EXPECT_TRUE(std::isnan(motion::tracks::ease_out(NAN)));
}

TEST(RevealAlpha, FadesEachWordFromItsStart) {
  const std::vector<std::pair<uint32_t, double>> words{{0, 1.0}, {6, 2.0}};
  EXPECT_EQ(motion::tracks::reveal_alpha({}, 0.5f, 3, 0), 1);
  EXPECT_EQ(motion::tracks::reveal_alpha(words, 0.5f, 3, 1.0), 0);
  EXPECT_FLOAT_EQ(motion::tracks::reveal_alpha(words, 0.5f, 3, 1.25), 0.875f);
  EXPECT_EQ(motion::tracks::reveal_alpha(words, 0.5f, 7, 1.25), 0);
  EXPECT_EQ(motion::tracks::reveal_alpha(words, 0, 7, 2.0), 1);
  EXPECT_EQ(motion::tracks::reveal_alpha(words, 0, 7, 1.9), 0);
}

class Instant : public testing::TableTest {};

TEST_F(Instant, DrawnNodesMakeTheirAncestorsAnimate) {
  uint32_t root = add("root");
  uint32_t mid = add("root/mid", root);
  uint32_t leaf = add("root/mid/leaf", mid);
  uint32_t faint = add("root/faint", root);
  uint32_t hidden = add("root/hidden", root);
  paint::own(rt).placements.assign(5, paint::Placement{});
  paint::own(rt).placements[faint].opacity = 0.001f;
  paint::own(rt).on_screen = {0, 0, 1, 1, 0};
  paint::own(rt).painted = true;
  const std::vector<bool> want{false, false, false, true, true};
  EXPECT_EQ(motion::tracks::instant_table(rt), want);
  // One node at a time: the mid node is drawn only through its leaf, the hidden one not at all.
  std::optional<std::vector<bool>> shared;
  for (uint32_t i : {hidden, leaf, root, faint, mid}) {
    std::optional<std::vector<bool>> own;
    EXPECT_EQ(motion::tracks::instant(rt, i, own), want[i]) << rt.nodes[i].key_path;
    EXPECT_EQ(motion::tracks::instant(rt, i, shared), want[i]) << rt.nodes[i].key_path;
  }
  std::optional<std::vector<bool>> none;
  EXPECT_FALSE(motion::tracks::instant(rt, 5, none)) << "past the table";
  paint::own(rt).on_screen.pop_back();
  EXPECT_TRUE(motion::tracks::instant_table(rt).empty());
  EXPECT_FALSE(motion::tracks::instant(rt, faint, none)) << "tables that do not match";
}

TEST_F(Instant, StackHeightSumsRowsWithGrowthTracks) {
  uint32_t stack = add("stack");
  scroll::Stack& s = scroll::own(rt).stacks[rt.nodes[stack].id];
  s.lead_inset = s.trail_inset = 8;
  s.row_gap = 4;
  EXPECT_FALSE(motion::tracks::stack_height(rt, stack).has_value())
      << "not a growth stack's element";
  cold(stack).growth = element::GrowthSpec{};
  EXPECT_EQ(motion::tracks::stack_height(rt, stack), 16.0);
  s.rows = {10, 11, 12};
  scroll::own(rt).growth[10] = quon::motion::GrowTrack::make(20, 0.1f);
  scroll::own(rt).growth[12] = quon::motion::GrowTrack::make(30, 0.1f);
  EXPECT_EQ(motion::tracks::stack_height(rt, stack), 70.0);
  EXPECT_FALSE(motion::tracks::stack_height(rt, 5).has_value());
}

}  // namespace
}  // namespace quon::runtime
