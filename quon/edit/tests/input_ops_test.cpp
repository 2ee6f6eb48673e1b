// Text from outside the keyboard: input-method compositions and commits, plain pastes, and
// rich pastes of HTML with their plain fallbacks, blocks, pills and single-line flattening.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quon/edit/html.h"
#include "quon/edit/ime.h"
#include "quon/edit/tests/edit_fixture.h"
#include "quon/edit/text_edit.h"

namespace quon::edit {
namespace input_ops_test {
namespace {

using model::kBold;
using model::kPill;
using testing::mark;

Ime preedit(std::string_view text) {
  return Ime{Ime::Preedit{ZeroingText(text.begin(), text.end()), std::nullopt}};
}
Ime commit(std::string_view text) {
  return Ime{Ime::Commit{ZeroingText(text.begin(), text.end())}};
}

TextEdit field(std::string_view text, size_t anchor, size_t caret, LineMode mode) {
  TextEdit e(text);
  e.line_mode = mode;
  e.set_selection(anchor, caret);
  return e;
}

TEST(InputMethod, CompositionsAndCommits) {
  struct Case {
    const char* name;
    bool secure;
    std::vector<Ime> events;
    std::string text;
    std::optional<std::string> composition;
    size_t caret;
  };
  const std::vector<Case> cases = {
      {"a preedit leaves the text and selection", false, {preedit("ka")}, "abcd", "ka", 3},
      {"an empty preedit removes the composition",
       false,
       {preedit("ka"), preedit("")},
       "abcd",
       std::nullopt,
       3},
      {"a commit replaces the selection",
       false,
       {preedit("ka"), commit("か")},
       "aかd",
       std::nullopt,
       4},
      {"an empty commit deletes the selection", false, {commit("")}, "ad", std::nullopt, 1},
      {"a single-line commit drops its line feed",
       false,
       {commit("x\ny")},
       "axyd",
       std::nullopt,
       3},
      {"a secure field drops the composition and the commit",
       true,
       {preedit("ka"), commit("か")},
       "abcd",
       std::nullopt,
       3},
  };
  for (const Case& c : cases) {
    TextEdit e = field("abcd", 1, 3, LineMode::SingleLine);
    if (c.secure) e.set_secure(true);
    e.set_selection(1, 3);
    for (const Ime& ev : c.events)
      EXPECT_TRUE(e.ime(ev).empty()) << c.name;
    EXPECT_EQ(e.text, c.text) << c.name;
    EXPECT_EQ(e.preedit ? std::optional(e.preedit->text) : std::nullopt, c.composition) << c.name;
    EXPECT_EQ(e.caret, c.caret) << c.name;
  }
}

TEST(InputMethod, ACommitIsOneUndoStep) {
  TextEdit e = field("ab", 2, 2, LineMode::MultiLine);
  e.ime(commit("xy"));
  e.ime(commit("z"));
  EXPECT_EQ(e.text, "abxyz");
  e.undo();
  EXPECT_EQ(e.text, "abxy");
}

TEST(Paste, PlainTextReplacesTheSelection) {
  TextEdit e = field("hello world", 6, 11, LineMode::SingleLine);
  EXPECT_TRUE(e.paste("there\r\nfriend").empty());
  EXPECT_EQ(e.text, "hello therefriend");
  e.undo();
  EXPECT_EQ(e.text, "hello world");
}

TEST(Paste, ALengthHidingFieldNeverEditedIsReplacedWhole) {
  TextEdit e = field("stored-secret", 3, 3, LineMode::MultiLine);
  e.set_secure(true);
  e.paste("new");
  EXPECT_EQ(e.text, "new");
}

TextEdit rich_field(std::string_view html, size_t at, LineMode mode = LineMode::MultiLine) {
  TextEdit e = TextEdit::from_html(html);
  e.line_mode = mode;
  e.set_selection(at, at);
  return e;
}

TEST(PasteHtml, FallsBackToPlainText) {
  struct Case {
    const char* name;
    std::string_view html, plain;
    bool rich;
    std::string want;
  };
  const Case cases[] = {
      {"white space only", " \n\t ", "alt", true, "alt"},
      {"plain paragraphs keep the source's text", "<p>a b</p>", "a  b", true, "a  b"},
      {"a bold word into a plain field", "<p><b>bold</b> x</p>", "alt", false, "alt"},
      {"a bold word into a plain field without alternative", "<p><b>bold</b> x</p>", "", false,
       "bold x"},
      {"nothing parsed", "<p></p>", "alt", true, "alt"},
  };
  for (const Case& c : cases) {
    TextEdit e("");
    e.rich = c.rich;
    e.line_mode = LineMode::MultiLine;
    EXPECT_TRUE(e.insert_html(c.html, c.plain, false).empty()) << c.name;
    EXPECT_EQ(e.text, c.want) << c.name;
    EXPECT_TRUE(e.marks.empty()) << c.name;
  }
}

TEST(PasteHtml, IntoACodeBlockPastesPlainText) {
  TextEdit e = rich_field("<pre><code>let x</code></pre>", 3);
  e.insert_html("<p><b>bold</b></p>", "", false);
  EXPECT_EQ(e.text, "letbold x");
  EXPECT_TRUE(e.marks.empty());
}

TEST(PasteHtml, BlocksOfAParagraphAndABulletItem) {
  const std::string_view html = "<p>one</p><ul><li><b>two</b></li></ul>";
  {
    TextEdit e("");
    e.rich = true;
    e.line_mode = LineMode::MultiLine;
    e.insert_html(html, "", false);
    EXPECT_EQ(e.text, "one\ntwo");
    ASSERT_EQ(e.blocks.size(), 2u);
    EXPECT_EQ(e.blocks[0].kind, kParagraph);
    EXPECT_EQ(e.blocks[1].kind, model::kBulletList);
    EXPECT_EQ(e.marks, std::vector{mark(kBold, 4, 7)});
  }
  {
    TextEdit e = rich_field("<blockquote>abcd</blockquote>", 2);
    e.insert_html(html, "", false);
    EXPECT_EQ(e.text, "abone\ntwocd");
    ASSERT_EQ(e.blocks.size(), 2u);
    EXPECT_EQ(e.blocks[0].kind, model::kQuote) << "the paragraph keeps its block";
    EXPECT_EQ(e.blocks[1].kind, model::kBulletList);
    EXPECT_EQ(e.marks, std::vector{mark(kBold, 6, 9)});
    e.undo();
    EXPECT_EQ(e.text, "abcd") << "one undo step";
  }
}

TEST(PasteHtml, SingleLineFieldsFlattenTheLinesAndMoveTheMarks) {
  TextEdit e = field("[]", 1, 1, LineMode::SingleLine);
  e.rich = true;
  e.insert_html("<p>one</p><p><b>two</b></p>", "", false);
  EXPECT_EQ(e.text, "[one two]");
  EXPECT_EQ(e.marks, std::vector{mark(kBold, 5, 8)});
}

TEST(PasteHtml, PillsAreKeptOnlyWhenAsked) {
  const std::string_view html = "<p>hi <span data-pill=\"ana\">Ana</span></p>";
  TextEdit dropped("");
  dropped.rich = true;
  dropped.paste_html(html, "hi Ana");
  EXPECT_EQ(dropped.text, "hi Ana");
  EXPECT_TRUE(dropped.marks.empty());
  TextEdit kept("");
  kept.rich = true;
  kept.paste_html_with_pills(html, "hi Ana");
  EXPECT_EQ(kept.text, "hi Ana");
  EXPECT_EQ(kept.marks, std::vector{mark(kPill, 3, 6, "ana")});
}

TEST(PasteHtml, ASecureFieldTakesThePlainAlternative) {
  TextEdit e("");
  e.rich = true;
  e.set_secure(true);
  e.line_mode = LineMode::SingleLine;
  e.insert_html("<b>x</b>", "pw", true);
  EXPECT_EQ(e.text, "pw");
  EXPECT_TRUE(e.marks.empty());
}

}  // namespace
}  // namespace input_ops_test
}  // namespace quon::edit
