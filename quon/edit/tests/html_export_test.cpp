// The HTML export of a range: blocks, implied list levels, code lines, marks split at every
// boundary, pills, and the selection entry point.
#include <gtest/gtest.h>

#include "quon/edit/html.h"
#include "quon/edit/tests/html_fixture.h"

namespace quon::edit {
namespace {

using namespace testing;
using model::kBold, model::kItalic, model::kLinkMark, model::kPill, model::kCode;

TEST(HtmlExport, WritesBlocksAndMarks) {
  struct Case {
    const char* name;
    Model model;
    std::pair<size_t, size_t> range;  // {0, 0}: the whole text
    std::string want;
  };
  const Case cases[] = {
      {"nested marks split at each boundary",
       {"ab", {kP}, {}, {mark(kBold, 0, 2), mark(kItalic, 1, 2)}},
       {},
       "<p><strong>a</strong><strong><em>b</em></strong></p>"},
      {"tags open in kind order",
       {"a", {kP}, {}, {mark(kCode, 0, 1), mark(kBold, 0, 1)}},
       {},
       "<p><strong><code>a</code></strong></p>"},
      {"a soft break", {"a\nb", {kP, kP}, {1}, {}}, {}, "<p>a<br>b</p>"},
      {"two paragraphs", {"a\nb", {kP, kP}, {}, {}}, {}, "<p>a</p><p>b</p>"},
      {"an empty last soft line takes one more break",
       {"a\n", {kP, kP}, {1}, {}},
       {},
       "<p>a<br><br></p>"},
      {"joined quotation lines",
       {"a\nb\nc", {kQ, kQ, kQ}, {1}, {}},
       {},
       "<blockquote>a<br>b</blockquote><blockquote>c</blockquote>"},
      {"a soft line of another kind starts its own block",
       {"a\nb", {kP, kQ}, {1}, {}},
       {},
       "<p>a</p><blockquote>b</blockquote>"},
      {"lists nest and change type",
       {"a\nb\nc", {bullet(0), bullet(1), numbered(0)}, {}, {}},
       {},
       "<ul><li>a</li><ul><li>b</li></ul></ul><ol><li>c</li></ol>"},
      {"a deep item alone implies its levels",
       {"x", {numbered(2)}, {}, {}},
       {},
       "<ol><ol><ol><li>x</li></ol></ol></ol>"},
      {"implied levels take the enclosing type",
       {"a\nb", {bullet(0), numbered(2)}, {}, {}},
       {},
       "<ul><li>a</li><ul><ol><li>b</li></ol></ul></ul>"},
      {"a type change at one level",
       {"a\nb", {bullet(1), numbered(1)}, {}, {}},
       {},
       "<ul><ul><li>a</li></ul><ol><li>b</li></ol></ul>"},
      {"a joined item line",
       {"a\nb\nc", {bullet(0), bullet(0), kP}, {1}, {}},
       {},
       "<ul><li>a<br>b</li></ul><p>c</p>"},
      {"code lines make one element without marks",
       {"x\na<b\nz", {kC, kC, kC}, {}, {mark(kBold, 0, 7)}},
       {},
       "<pre><code>x\na&lt;b\nz</code></pre>"},
      {"an empty last code line takes one more line feed",
       {"x\n", {kC, kC}, {}, {}},
       {},
       "<pre><code>x\n\n</code></pre>"},
      {"a selection inside a soft line starts a block",
       {"a\nbc", {kP, kP}, {1}, {}},
       {3, 4},
       "<p>c</p>"},
      {"an empty line fully selected",
       {"a\n\nb", {kP, kP, kP}, {}, {}},
       {},
       "<p>a</p><p></p><p>b</p>"},
      {"a selection ending at a line feed keeps the empty line after it",
       {"a\n\nb", {kP, kP, kP}, {}, {}},
       {0, 2},
       "<p>a</p><p></p>"},
      {"a link's quotation mark",
       {"t", {kP}, {}, {mark(kLinkMark, 0, 1, "/a\"b&c")}},
       {},
       "<p><a href=\"/a&quot;b&amp;c\">t</a></p>"},
      {"pills carry their value and inner marks",
       {"x@bob y", {kP}, {}, {mark(kBold, 0, 3), mark(kPill, 1, 5, "u\"1")}},
       {},
       "<p><strong>x</strong><span data-pill=\"u&quot;1\"><strong>@b</strong>ob</span> y</p>"},
      {"a pill cut by the range is text",
       {"x@bob", {kP}, {}, {mark(kPill, 1, 5, "u")}},
       {0, 3},
       "<p>x@b</p>"},
      {"text is escaped, the apostrophe kept",
       {"<'&\">", {kP}, {}, {}},
       {},
       "<p>&lt;'&amp;&quot;&gt;</p>"},
  };
  for (const Case& c : cases) {
    const TextEdit e = edit_of(c.model);
    const auto [lo, hi] = c.range.second ? c.range : std::pair<size_t, size_t>{0, e.text.size()};
    EXPECT_EQ(html::export_range(e, lo, hi), c.want) << c.name;
  }
}

TEST(HtmlExport, SelectedHtmlOfTheSelection) {
  TextEdit e = edit_of({"one two", {kP}, {}, {mark(kBold, 4, 7)}});
  e.set_selection(7, 2);  // backwards
  EXPECT_EQ(e.selected_html(), "<p>e <strong>two</strong></p>");
  e.set_selection(3, 3);
  EXPECT_EQ(e.selected_html(), "");
  e.set_selection(0, 7);
  e.secure = true;
  EXPECT_EQ(e.selected_html(), "");
}

TEST(HtmlExport, SelectedHtmlRestoresTheInvariantsOfACopy) {
  // Touching runs out of order and a caret inside a character: the copy is fixed, the edit
  // is not.
  TextEdit e = TextEdit::from_parts("\u00e9t\u00e9", {}, {kP});
  e.marks = {mark(kBold, 3, 5), mark(kBold, 0, 3)};
  e.anchor = 0;
  e.caret = 4;
  const std::vector<MarkRange> before = e.marks;
  EXPECT_EQ(e.selected_html(), "<p><strong>\u00e9t</strong></p>");
  EXPECT_EQ(e.marks, before);
}

}  // namespace
}  // namespace quon::edit
