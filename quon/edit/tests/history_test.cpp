// The undo history: typing merged into one step, the step and byte limits, staleness, the
// composition cancelled first, and copy on write as weak handles see it.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "quon/edit/text_edit.h"

namespace quon::edit {
namespace {

TextEdit field(std::string_view text) {
  TextEdit e(text);
  e.line_mode = LineMode::MultiLine;
  return e;
}

void type(TextEdit& e, std::string_view s) {
  const auto [a, b] = e.range();
  e.replace_range(a, b, s, true);
}

// The byte estimate worked out from the held changes themselves.
size_t held_bytes(const History& h) {
  size_t sum = 0;
  for (const history::Change& c : h.undo)
    sum += c.before.estimate() + c.after.estimate();
  for (const history::Change& c : h.redo)
    sum += c.before.estimate() + c.after.estimate();
  return sum;
}

TEST(UndoHistory, TypingIsOneStepAndACaretMoveStartsAnother) {
  TextEdit e = field("ab");
  e.set_caret(1);
  type(e, "x");
  type(e, "y");
  type(e, "z");
  EXPECT_EQ(e.text, "axyzb");
  EXPECT_EQ(e.history->undo.size(), 1u);
  e.set_caret(0);
  type(e, "q");
  EXPECT_EQ(e.history->undo.size(), 2u);
  e.undo();
  e.undo();
  EXPECT_EQ(e.text, "ab");
  EXPECT_EQ(e.caret, 1u);
  e.redo();
  EXPECT_EQ(e.text, "axyzb");
  EXPECT_EQ(e.caret, 4u);
}

TEST(UndoHistory, OnlyChangesOfTheStateAreRecorded) {
  TextEdit e = field("abc");
  e.set_selection(0, 2);
  e.record_change(e.snapshot_now(), false);
  EXPECT_TRUE(e.history->undo.empty()) << "a selection alone";
  e.replace_range(0, 1, "a", false);
  EXPECT_TRUE(e.history->undo.empty()) << "the identical-text shortcut";
  EXPECT_EQ(e.caret, 1u);
  e.insert("Z");
  EXPECT_EQ(e.history->undo.size(), 1u);
  e.undo();
  EXPECT_EQ(e.history->redo.size(), 1u);
  e.insert("W");
  EXPECT_TRUE(e.history->redo.empty()) << "a new change empties redo";
  EXPECT_EQ(e.history->bytes, held_bytes(*e.history));
}

TEST(UndoHistory, KeepsTheNewest128Steps) {
  TextEdit e = field("");
  for (int i = 0; i < 129; ++i)
    e.insert("a");
  ASSERT_EQ(e.history->undo.size(), history::kMaxChanges);
  EXPECT_EQ(e.history->undo.front().before.view(), "a") << "the first step went";
  EXPECT_EQ(e.history->bytes, held_bytes(*e.history));
}

TEST(UndoHistory, StaysWithinTheByteBudget) {
  TextEdit e = field("");
  const std::string chunk(40'000, 'c');
  for (int i = 0; i < 12; ++i) {
    e.insert(chunk);
    const History& h = *e.history;
    ASSERT_LE(h.bytes, history::kMaxBytes);
    ASSERT_EQ(h.bytes, held_bytes(h));
    ASSERT_FALSE(h.undo.empty());
    EXPECT_EQ(h.undo.back().after.view().size(), chunk.size() * size_t(i + 1));
  }
  // Each step holds both snapshots, so the last two steps together pass the budget.
  EXPECT_EQ(e.history->undo.size(), 1u);

  TextEdit big = field("");
  big.insert(std::string(history::kMaxBytes, 'x'));
  EXPECT_TRUE(big.history->undo.empty()) << "one change above the budget keeps no step";
  EXPECT_EQ(big.history->bytes, 0u);
}

TEST(UndoHistory, MarksBlocksAndJoinsCountInTheEstimate) {
  TextEdit e = field("ab\ncd");
  e.rich = true;
  e.joined = {1};
  e.set_selection(0, 2);
  e.set_mark({model::kBold, {}});
  ASSERT_EQ(e.history->undo.size(), 1u);
  // before: 5 bytes, 2 blocks, 1 join; after: the same and one mark.
  EXPECT_EQ(e.history->bytes, (5 + 2 * 2 + 4) * 2 + 48u);
}

TEST(UndoHistory, UndoFirstCancelsTheComposition) {
  TextEdit e = field("ab");
  e.insert("c");
  e.preedit = Preedit{"ka", std::nullopt};
  e.undo();
  EXPECT_FALSE(e.preedit);
  EXPECT_EQ(e.text, "abc");
  e.undo();
  EXPECT_EQ(e.text, "ab");
}

TEST(UndoHistory, AStaleHistoryIsClearedInsteadOfRestored) {
  TextEdit e = field("ab");
  e.insert("c");
  e.text = "changed elsewhere";
  e.undo();
  EXPECT_EQ(e.text, "changed elsewhere");
  EXPECT_TRUE(e.history->undo.empty());
  EXPECT_TRUE(e.history->redo.empty());
}

TEST(UndoHistory, SecureEditsRecordNothing) {
  TextEdit e("pw");
  e.line_mode = LineMode::SingleLine;
  e.set_secure(true);
  e.insert("x");
  EXPECT_EQ(e.text, "pwx");
  EXPECT_TRUE(e.history->undo.empty());
  e.undo();
  EXPECT_EQ(e.text, "pwx");
}

TEST(UndoHistory, AWriteMovesTheHistoryAwayFromWeakHandles) {
  TextEdit alone = field("a");
  const std::weak_ptr<History> seen = alone.weak_history();
  EXPECT_TRUE(alone.matches_history(seen));
  alone.insert("b");
  EXPECT_FALSE(alone.matches_history(seen));

  TextEdit state = field("a");
  TextEdit element_copy = state;
  const std::weak_ptr<History> shared = state.weak_history();
  element_copy.insert("b");
  EXPECT_TRUE(state.matches_history(shared)) << "the copy that wrote got its own history";
  EXPECT_FALSE(element_copy.matches_history(shared));
  EXPECT_TRUE(state.history->undo.empty());
  EXPECT_EQ(element_copy.history->undo.size(), 1u);
}

TEST(UndoHistory, NothingToUndoOrRedoLeavesTheHistoryAlone) {
  // An undo that does nothing would otherwise move the history and the runtime's kept editor
  // state would stop matching the edit.
  TextEdit e = field("a");
  const std::weak_ptr<History> seen = e.weak_history();
  e.undo();
  e.redo();
  EXPECT_TRUE(e.matches_history(seen));
  e.break_history_group();
  EXPECT_TRUE(e.matches_history(seen)) << "closing a closed group";
}

}  // namespace
}  // namespace quon::edit
