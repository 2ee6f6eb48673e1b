// The view context: nesting, merging a nested build's outputs back, and layout reads.
#include "quon/runtime/cx.h"

#include <gtest/gtest.h>

#include "quon/element/memo.h"

namespace quon::runtime {
namespace {

Cx outer_context() {
  Cx cx;
  cx.scale = 2;
  cx.dark = false;
  cx.time_scale = 0.25f;
  cx.seen_rects["card"] = frame::ReadBox{10, 20, 300, 40};
  cx.seen_rects["gone"] = std::nullopt;
  cx.selection_boxes = Rc<const std::vector<Box>>::make(std::vector<Box>{{0, 0, 5, 5}});
  cx.tracked_caret = {"input", {1, 2, 3, 4}};
  return cx;
}

TEST(ReadRect, AnswersTheRecordedSizeNotThePosition) {
  Cx cx = outer_context();
  EXPECT_EQ(frame::read_rect(cx, "card"), (std::array<float, 2>{300, 40}));
  EXPECT_EQ(frame::read_rect(cx, "gone"), std::nullopt);
}

TEST(ReadRect, AnUnrecordedKeyAnswersNoneAndIsStillRecorded) {
  Cx cx = outer_context();
  EXPECT_EQ(frame::read_rect(cx, "fresh"), std::nullopt);
  EXPECT_EQ(frame::read_rect(cx, "fresh"), std::nullopt);
  const auto reads = cx.layout_reads.take();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].key, "fresh");
  EXPECT_TRUE(reads[0].read.is_tolerant());
  EXPECT_GT(reads[0].location.line(), 0u);
}

// Inside a memoised build with a read frame open, each read is noted once in the frame with
// the recorded box and the size comparison, which looks at widths and heights only.
TEST(ReadRect, NotesTheReadInTheOpenMemoFrame) {
  namespace memo = element::memo;
  Cx cx = outer_context();
  memo::Guard g = memo::enter(memo::MemoCache(), 0, {}, 0, 0, {}, {}, 2.0f);
  memo::with_innermost([](memo::Scope& s) { s.frames.emplace_back(); });
  frame::read_rect(cx, "card");
  frame::read_rect(cx, "card");
  frame::read_rect(cx, "fresh");
  std::vector<memo::Read> noted;
  memo::with_innermost([&](memo::Scope& s) { noted = s.frames.back(); });
  g.finish();
  ASSERT_EQ(noted.size(), 2u);
  EXPECT_EQ(noted[0].kind, 2);
  EXPECT_EQ(noted[0].key_path, "card");
  EXPECT_EQ(noted[0].result, (memo::Rect{10, 20, 300, 40}));
  EXPECT_EQ(noted[1].key_path, "fresh");
  EXPECT_EQ(noted[1].result, std::nullopt);
  const auto* reader = std::get_if<memo::StaticReader>(&noted[0].reader);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->id, memo::size_reader().id);
  const auto same = *static_cast<const memo::SizeComparison*>(reader->desc);
  EXPECT_TRUE(same({0, 0, 300, 40}, {5, 9, 300, 40}));
  EXPECT_FALSE(same({0, 0, 300, 40}, {0, 0, 300, 41}));
  EXPECT_FALSE(same({0, 0, 300, 40}, {0, 0, 301, 40}));
}

TEST(CxNested, SeesWhatTheOuterViewSeesAndSharesTheSelection) {
  Cx outer = outer_context();
  frame::read_rect(outer, "card");
  Cx inner = outer.nested();
  EXPECT_EQ(inner.scale, 2);
  EXPECT_FALSE(inner.dark);
  EXPECT_EQ(inner.time_scale, 0.25f);
  EXPECT_EQ(inner.seen_rects, outer.seen_rects);
  EXPECT_EQ(inner.tracked_caret.key, "input");
  EXPECT_TRUE(inner.selection_boxes.same(outer.selection_boxes));
  EXPECT_EQ(outer.selection_boxes.strong_count(), 2u);
  EXPECT_EQ(inner.layout_reads.borrow()->size(), 1u);
  // The copy is independent: the inner view's reads do not reach the outer list until merged.
  frame::read_rect(inner, "other");
  EXPECT_EQ(outer.layout_reads.borrow()->size(), 1u);
}

TEST(CxMergeChild, KeepsOnePlainReadPerKey) {
  Cx outer = outer_context();
  frame::read_rect(outer, "card");
  Cx inner = outer.nested();
  frame::read_rect(inner, "card");
  frame::read_rect(inner, "list");
  outer.merge_child(std::move(inner));
  const auto reads = outer.layout_reads.take();
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].key, "card");
  EXPECT_EQ(reads[1].key, "list");
  EXPECT_EQ(outer.selection_boxes.strong_count(), 1u);
}

TEST(CxMergeChild, RaisedFlagAddsAndMotionChoicesReplace) {
  struct Case {
    bool outer_requested, inner_requested, expected;
  };
  for (const Case c : {Case{false, false, false}, Case{false, true, true}, Case{true, false, true},
                       Case{true, true, true}}) {
    Cx outer = outer_context();
    outer.requested = c.outer_requested;
    outer.reduced_motion = true;
    Cx inner = outer.nested();
    inner.requested = c.inner_requested;
    inner.reduced_motion = false;
    inner.time_scale = 1;
    outer.dark = true;  // fields the merge does not fold back stay as they are
    outer.merge_child(std::move(inner));
    EXPECT_EQ(outer.requested, c.expected);
    EXPECT_FALSE(outer.reduced_motion);
    EXPECT_EQ(outer.time_scale, 1);
    EXPECT_TRUE(outer.dark);
  }
}

TEST(CxMergeChild, TakesTheInnerValuesEvenWhenTheInnerViewChangedNothing) {
  Cx outer = outer_context();
  Cx inner = outer.nested();
  outer.time_scale = 3;
  outer.reduced_motion = true;
  outer.merge_child(std::move(inner));
  EXPECT_EQ(outer.time_scale, 0.25f);
  EXPECT_FALSE(outer.reduced_motion);
}

TEST(CxDeathTest, MergingWhileTheOuterReadsAreBorrowedStops) {
  EXPECT_DEATH(
      {
        Cx outer = outer_context();
        Cx inner = outer.nested();
        ReadList::Ref held = outer.layout_reads.borrow();
        outer.merge_child(std::move(inner));
      },
      "quon: layout reads are already borrowed\n");
}

TEST(CxDeathTest, NestingWhileTheReadsAreBorrowedForWritingStops) {
  EXPECT_DEATH(
      {
        Cx outer = outer_context();
        ReadList::Mut held = outer.layout_reads.borrow_mut();
        Cx inner = outer.nested();
      },
      "quon: layout reads are already borrowed for writing");
}

}  // namespace
}  // namespace quon::runtime
