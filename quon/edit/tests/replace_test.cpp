// Replacing text: the cleaning filters by line mode and secure flag, pills replaced whole, the
// blocks and marks a splice leaves, and the secure path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/edit/tests/edit_fixture.h"
#include "quon/edit/text_edit.h"

namespace quon::edit {
namespace {

using testing::mark;

TEST(SanitizeText, FiltersByLineModeAndSecureFlag) {
  using L = LineMode;
  const std::string mixed =
      "a\r\nb\rc\td\x01"
      "e\u2028f\u0085g\u00e9";
  struct Case {
    L mode;
    bool secure;
    std::string want;
  };
  const Case cases[] = {
      {L::SingleLine, false,
       "abcdef"
       "g\u00e9"},
      {L::SingleLine, true,
       "abcdef"
       "g\u00e9"},
      {L::Unset, false,
       "a\nb\rc\td\x01"
       "e\u2028f\u0085g\u00e9"},
      {L::Unset, true,
       "abcdef"
       "g\u00e9"},
      {L::MultiLine, false,
       "a\nb\rc\td\x01"
       "e\u2028f\u0085g\u00e9"},
      {L::MultiLine, true,
       "a\nb\nc\tdef"
       "g\u00e9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize_text(mixed, c.secure, c.mode), c.want)
        << int(c.mode) << (c.secure ? " secure" : "");
  }
  EXPECT_EQ(sanitize_text("a\r\r\nb", true, L::MultiLine), "a\n\nb");

  std::string single;
  TextEdit::filter_single_line("a\tb\nc\u2028d", single);
  EXPECT_EQ(single, "abcd");

  EXPECT_FALSE(has_insertable("\x01\x7f\u0085", false, L::MultiLine));
  EXPECT_TRUE(has_insertable("\n", false, L::MultiLine));
  EXPECT_FALSE(has_insertable("\n", false, L::SingleLine));
  EXPECT_FALSE(has_insertable("\t", true, L::Unset));
  EXPECT_TRUE(has_insertable("\t", true, L::MultiLine));
  EXPECT_TRUE(has_insertable(" ", true, L::SingleLine));
}

TEST(ReplaceRange, TypingInsideABoldRunKeepsOneRun) {
  TextEdit e("bold");
  e.marks = {mark(model::kBold, 0, 4)};
  e.replace_range(2, 2, "XY", true);
  EXPECT_EQ(e.text, "boXYld");
  EXPECT_EQ(e.marks, std::vector<MarkRange>{mark(model::kBold, 0, 6)});
}

TEST(ReplaceRange, PillsAreReplacedWhole) {
  TextEdit e("a @bo c @di e");
  e.marks = {mark(model::kPill, 2, 5, "bo"), mark(model::kPill, 8, 11, "di")};
  e.replace_range(3, 9, "-", false);
  EXPECT_EQ(e.text, "a - e");
  EXPECT_TRUE(e.marks.empty());

  TextEdit inside("x@py");
  inside.marks = {mark(model::kPill, 1, 3, "p")};
  inside.replace_range(2, 2, "!", false);
  EXPECT_EQ(inside.text, "x@p!y") << "an insertion inside a pill lands after it";
}

TEST(ReplaceRange, BlocksAfterTheSplice) {
  TextEdit joined("\nitem");
  joined.blocks = {{}, {kBulletList, 1}};
  joined.replace_range(0, 1, "", false);
  EXPECT_EQ(joined.blocks, (std::vector<Block>{{kBulletList, 1}}))
      << "an empty paragraph deleted into a list item leaves the item's block";

  TextEdit plain("ab");
  plain.replace_range(1, 1, "\n", false);
  EXPECT_EQ(plain.blocks.size(), 2u);
  plain.replace_range(1, 2, "", false);
  EXPECT_EQ(plain.text, "ab");
  EXPECT_EQ(plain.blocks.size(), 1u);

  TextEdit code("code\nquote");
  code.blocks = {{kCodeBlock, 0}, {kQuote, 0}};
  code.replace_range(2, 2, "\n", false);
  code.replace_range(8, 8, "\n", false);
  EXPECT_EQ(code.blocks, (std::vector<Block>{{kCodeBlock, 0}, {kCodeBlock, 0}, {kQuote, 0}, {}}));
}

TEST(ReplaceRange, OneLineFeedCarriesAMarkOnlyWhereTheMarkGoesOn) {
  TextEdit inside("abcd");
  inside.marks = {mark(model::kBold, 0, 4)};
  inside.replace_range(2, 2, "\n", false);
  EXPECT_EQ(inside.marks, std::vector<MarkRange>{mark(model::kBold, 0, 5)});

  TextEdit at_end("abcd");
  at_end.marks = {mark(model::kBold, 0, 4)};
  at_end.replace_range(4, 4, "\n", false);
  EXPECT_EQ(at_end.marks, std::vector<MarkRange>{mark(model::kBold, 0, 4)});
}

TEST(ReplaceRange, PendingMarksWinOverTheMarksAround) {
  TextEdit e("bold");
  e.rich = true;
  e.marks = {mark(model::kBold, 0, 4)};
  e.set_caret(4);
  e.toggle_mark({model::kBold, {}});
  e.replace_range(4, 4, "x", true);
  EXPECT_EQ(e.marks, std::vector<MarkRange>{mark(model::kBold, 0, 4)});
}

TEST(ReplaceRange, SecureFieldsRebuildTheText) {
  TextEdit hidden("secret");
  hidden.line_mode = LineMode::MultiLine;
  hidden.set_secure(true);
  hidden.replace_range(6, 6, "x", false);
  EXPECT_EQ(hidden.text, "x") << "the first edit of a pre-filled hidden field replaces it";
  EXPECT_TRUE(hidden.edited);
  hidden.replace_range(1, 1, "y", false);
  EXPECT_EQ(hidden.text, "xy");
  EXPECT_EQ(hidden.caret, 2u);
  EXPECT_TRUE(hidden.history->undo.empty());
}

}  // namespace
}  // namespace quon::edit
