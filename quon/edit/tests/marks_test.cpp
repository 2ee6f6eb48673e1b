// Marks and blocks: the normal form of the mark list, typing and active marks, mark toggles at
// a caret and over a selection, blocks, list levels and the format chords.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/edit/tests/edit_fixture.h"
#include "quon/edit/text_edit.h"

namespace quon::edit {
namespace {

using model::Mark;

using testing::mark;

TextEdit rich(std::string_view text) {
  TextEdit e(text);
  e.rich = true;
  e.line_mode = LineMode::MultiLine;
  return e;
}

TEST(NormalForm, MergesCutsAndOrdersMarks) {
  using model::kBold, model::kItalic, model::kLinkMark, model::kPill;
  struct Case {
    const char* name;
    std::string text;
    std::vector<Block> blocks;
    std::vector<MarkRange> in;
    std::vector<MarkRange> want;
  };
  const std::string t = "0123456789\nabcdefghij\nklmnopqrst";
  const std::vector<Block> plain(3);
  const std::vector<Block> code_middle = {{}, {kCodeBlock, 0}, {}};
  const Case cases[] = {
      {"touching bold runs merge",
       t,
       plain,
       {mark(kBold, 3, 6), mark(kBold, 0, 3)},
       {mark(kBold, 0, 6)}},
      {"apart bold runs stay",
       t,
       plain,
       {mark(kBold, 0, 3), mark(kBold, 4, 6)},
       {mark(kBold, 0, 3), mark(kBold, 4, 6)}},
      {"the later link wins an overlap",
       t,
       plain,
       {mark(kLinkMark, 0, 5, "A"), mark(kLinkMark, 3, 8, "B")},
       {mark(kLinkMark, 0, 3, "A"), mark(kLinkMark, 3, 8, "B")}},
      {"an inner later link splits the earlier one",
       t,
       plain,
       {mark(kLinkMark, 0, 9, "A"), mark(kLinkMark, 3, 5, "B")},
       {mark(kLinkMark, 0, 3, "A"), mark(kLinkMark, 3, 5, "B"), mark(kLinkMark, 5, 9, "A")}},
      {"touching links of one target merge",
       t,
       plain,
       {mark(kLinkMark, 0, 3, "A"), mark(kLinkMark, 3, 6, "A")},
       {mark(kLinkMark, 0, 6, "A")}},
      {"touching links of two targets stay",
       t,
       plain,
       {mark(kLinkMark, 0, 3, "A"), mark(kLinkMark, 3, 6, "B")},
       {mark(kLinkMark, 0, 3, "A"), mark(kLinkMark, 3, 6, "B")}},
      {"the first pill of an overlap stays",
       t,
       plain,
       {mark(kPill, 2, 6, "y"), mark(kPill, 0, 4, "x")},
       {mark(kPill, 0, 4, "x")}},
      {"touching pills stay apart",
       t,
       plain,
       {mark(kPill, 0, 2, "x"), mark(kPill, 2, 4, "x")},
       {mark(kPill, 0, 2, "x"), mark(kPill, 2, 4, "x")}},
      {"a pill across a line feed is dropped", t, plain, {mark(kPill, 8, 13, "x")}, {}},
      {"a code block cuts a bold run",
       t,
       code_middle,
       {mark(kBold, 5, 25)},
       {mark(kBold, 5, 11), mark(kBold, 22, 25)}},
      {"a link cut by code keeps its target",
       t,
       code_middle,
       {mark(kLinkMark, 12, 30, "T")},
       {mark(kLinkMark, 22, 30, "T")}},
      {"empty, reversed and clamped marks",
       t,
       plain,
       {mark(kBold, 4, 4), mark(kItalic, 6, 2), mark(kItalic, 30, 99)},
       {mark(kItalic, 30, 32)}},
      {"ordered by start, end and kind",
       t,
       plain,
       {mark(kItalic, 2, 5), mark(kBold, 2, 5), mark(kBold, 0, 1), mark(kItalic, 2, 4)},
       {mark(kBold, 0, 1), mark(kBold, 2, 5), mark(kItalic, 2, 5)}},
      {"offsets inside a character move back",
       "a\u00e9b",
       {{}},
       {mark(kBold, 2, 3)},
       {mark(kBold, 1, 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextEdit e(c.text);
    e.blocks = c.blocks;
    e.marks = c.in;
    e.normalize_marks();
    EXPECT_EQ(e.marks, c.want);
  }

  TextEdit limited(t);
  limited.allowed_marks = uint16_t(1u << kItalic);
  limited.marks = {mark(kBold, 0, 3), mark(kItalic, 0, 3)};
  limited.normalize_marks();
  EXPECT_EQ(limited.marks, std::vector<MarkRange>{mark(kItalic, 0, 3)});
}

TEST(Invariants, BlocksJoinsAndPendingMarksFollowTheText) {
  TextEdit e("a\nb\nc");
  e.blocks = {{kQuote, 0}};
  e.joined = {4, 2, 0, 2, 1};
  e.allowed_blocks = uint8_t(1u << kParagraph | 1u << kBulletList);
  e.blocks.push_back({kBulletList, 2});
  e.sync_invariants();
  EXPECT_EQ(e.blocks, (std::vector<Block>{{kParagraph, 0}, {kBulletList, 2}, {}}));
  EXPECT_EQ(e.joined, (std::vector<uint32_t>{1, 2}));

  e.pending_marks = PendingMarks{e.anchor, e.caret, {{model::kBold, {}}}};
  e.sync_invariants();
  EXPECT_TRUE(e.pending_marks);
  e.caret = 0;
  e.sync_invariants();
  EXPECT_FALSE(e.pending_marks) << "the selection moved away";
}

TEST(TypingMarks, ContinueARunButNotAtALineStartOrInCode) {
  TextEdit e = rich("bold\nnext");
  e.marks = {mark(model::kBold, 0, 4), mark(model::kLinkMark, 1, 3, "A"),
             mark(model::kLinkMark, 3, 4, "B"), mark(model::kPill, 1, 2, "p")};
  EXPECT_EQ(e.typing_marks(4), (std::vector<Mark>{{model::kBold, {}}, {model::kLinkMark, "B"}}));
  EXPECT_EQ(e.typing_marks(3), (std::vector<Mark>{{model::kBold, {}}, {model::kLinkMark, "A"}}));
  EXPECT_TRUE(e.typing_marks(0).empty());
  EXPECT_TRUE(e.typing_marks(5).empty()) << "the start of the paragraph after a bold one";
  e.blocks[0] = {kCodeBlock, 0};
  EXPECT_TRUE(e.typing_marks(4).empty());
}

TEST(MarksInRange, OverlappingMarksUnclippedWithoutPills) {
  TextEdit e = rich("0123456789");
  e.marks = {mark(model::kBold, 0, 3), mark(model::kItalic, 2, 9), mark(model::kPill, 4, 5, "p"),
             mark(model::kCode, 5, 6)};
  const auto found = e.marks_in_range(3, 5);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(*found[0], mark(model::kItalic, 2, 9));
  EXPECT_EQ(e.marks_in_range(2, 6).size(), 3u);
  EXPECT_TRUE(e.marks_in_range(3, 4).size() == 1u) << "bold only touches it";
  EXPECT_TRUE(e.marks_in_range(6, 2).empty());
}

TEST(ToggleMark, AtACaretOnlyTheNextTypedTextChanges) {
  TextEdit e = rich("bold word");
  e.marks = {mark(model::kBold, 0, 9), mark(model::kItalic, 0, 9)};
  e.set_caret(4);
  e.toggle_mark({model::kBold, {}});
  ASSERT_TRUE(e.pending_marks);
  EXPECT_EQ(e.pending_marks->marks, (std::vector<Mark>{{model::kItalic, {}}}));
  EXPECT_TRUE(e.history->undo.empty()) << "nothing recorded";
  e.replace_range(4, 4, "X", true);
  EXPECT_EQ(e.marks, (std::vector<MarkRange>{mark(model::kBold, 0, 4), mark(model::kItalic, 0, 10),
                                             mark(model::kBold, 5, 10)}));
  e.set_caret(2);
  e.toggle_mark({model::kBold, {}});
  e.set_caret(3);
  EXPECT_FALSE(e.pending_marks) << "moving the caret discards them";
}

TEST(ToggleMark, OverASelectionSetsThenRemovesSplittingTheRun) {
  TextEdit e = rich("0123456789");
  e.marks = {mark(model::kBold, 2, 4)};
  e.set_selection(3, 7);
  e.toggle_mark({model::kBold, {}});
  EXPECT_EQ(e.marks, std::vector<MarkRange>{mark(model::kBold, 2, 7)});
  EXPECT_EQ(e.history->undo.size(), 1u);
  e.set_selection(4, 5);
  e.toggle_mark({model::kBold, {}});
  EXPECT_EQ(e.marks, (std::vector<MarkRange>{mark(model::kBold, 2, 4), mark(model::kBold, 5, 7)}));
  EXPECT_EQ(e.history->undo.size(), 2u);

  e.set_selection(0, 3);
  e.set_mark({model::kPill, "p"});
  e.set_selection(0, 5);
  e.toggle_mark({model::kLinkMark, "T"});
  e.set_selection(3, 4);
  e.toggle_mark({model::kLinkMark, ""});  // an empty target matches any link
  EXPECT_EQ(e.marks,
            (std::vector<MarkRange>{mark(model::kLinkMark, 0, 3, "T"),
                                    mark(model::kPill, 0, 3, "p"), mark(model::kBold, 2, 4),
                                    mark(model::kLinkMark, 4, 5, "T"), mark(model::kBold, 5, 7)}));
}

TEST(Blocks, SetBlockCapsListLevelsAndStripsMarksFromCode) {
  TextEdit e = rich("one\ntwo\nthree");
  e.marks = {mark(model::kBold, 0, 13)};
  e.set_selection(1, 5);
  e.set_block(kBulletList, 7);
  EXPECT_EQ(e.blocks[0], (Block{kBulletList, 3}));
  EXPECT_EQ(e.blocks[1], (Block{kBulletList, 3}));
  EXPECT_EQ(e.blocks[2], Block{});
  EXPECT_TRUE(e.selection_in_list());
  EXPECT_EQ(e.active_block(), (Block{kBulletList, 3}));

  e.set_caret(9);
  e.pending_marks = PendingMarks{9, 9, {{model::kItalic, {}}}};
  e.set_block(kCodeBlock, 0);
  EXPECT_FALSE(e.pending_marks);
  EXPECT_EQ(e.marks, std::vector<MarkRange>{mark(model::kBold, 0, 8)});

  TextEdit single = rich("x");
  single.line_mode = LineMode::SingleLine;
  single.set_block(kQuote, 0);
  EXPECT_EQ(single.blocks[0], Block{});
}

TEST(Blocks, ListLevelsStayWithinZeroToThree) {
  TextEdit e = rich("a\nb\nc");
  e.blocks = {{kBulletList, 3}, {}, {kNumberedList, 0}};
  e.set_selection(0, 5);
  EXPECT_TRUE(e.indent_list());
  EXPECT_EQ(e.blocks[0].level, 3);
  EXPECT_EQ(e.blocks[1], Block{});
  EXPECT_EQ(e.blocks[2].level, 1);
  EXPECT_TRUE(e.outdent_list());
  EXPECT_TRUE(e.outdent_list());
  EXPECT_EQ(e.blocks[2], (Block{kNumberedList, 0}));

  e.set_selection(0, 0);
  const size_t steps = e.history->undo.size();
  e.blocks[0].level = 3;
  EXPECT_TRUE(e.indent_list()) << "true even when no level changed";
  EXPECT_EQ(e.history->undo.size(), steps) << "and nothing recorded";
  e.set_caret(2);
  EXPECT_FALSE(e.indent_list()) << "not a list item";
}

TEST(FormatChords, OnlyPlainCommandBIUInRichFields) {
  using M = Modifiers;
  struct Case {
    char32_t c;
    M mods;
    bool rich_field, secure;
    std::optional<uint8_t> want;
  };
  const Case cases[] = {
      {U'b', {.cmd = true}, true, false, model::kBold},
      {U'i', {.cmd = true}, true, false, model::kItalic},
      {U'u', {.cmd = true}, true, false, model::kUnderline},
      {U'b', {.shift = true, .cmd = true}, true, false, std::nullopt},
      {U'b', {.cmd = true, .alt = true}, true, false, std::nullopt},
      {U'b', {.cmd = true}, false, false, std::nullopt},
      {U'b', {.cmd = true}, true, true, std::nullopt},
      {U'k', {.cmd = true}, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    TextEdit e("x");
    e.rich = c.rich_field;
    e.secure = c.secure;
    EXPECT_EQ(e.format_chord(KeyEvent::command(c.c, c.mods)), c.want) << char(c.c);
  }
  TextEdit limited = rich("x");
  limited.allowed_marks = uint16_t(1u << model::kItalic);
  EXPECT_FALSE(limited.format_chord(KeyEvent::command(U'b', {.cmd = true})));
}

}  // namespace
}  // namespace quon::edit
