// The HTML import: text, blocks, joined lines and marks from fragments, the tag-stack bound,
// and the real entry point that turns the edit rich.
#include <gtest/gtest.h>

#include "quon/edit/html.h"
#include "quon/edit/tests/html_fixture.h"

namespace quon::edit {
namespace {

using namespace testing;
using model::kBold, model::kItalic, model::kUnderline, model::kStrike, model::kCode,
    model::kLinkMark, model::kPill;

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out += s;
  return out;
}

TEST(HtmlImport, ReadsBlocksMarksAndBreaks) {
  struct Case {
    std::string html;
    Model want;
  };
  const std::string nested5 = repeat("<ul><li>", 5) + "e";
  const Case cases[] = {
      {"<p>a</p>\n<p>b</p>", {"a\nb", {kP, kP}, {}, {}}},
      {"<p></p><p>x</p>", {"\nx", {kP, kP}, {}, {}}},
      {"<div><p>x</p></div>", {"x", {kP}, {}, {}}},
      {"<ul><li>a<ul><li>b</li></ul></li></ul>", {"a\nb", {bullet(0), bullet(1)}, {}, {}}},
      {nested5, {"e", {bullet(3)}, {}, {}}},
      {"<ol><li>x</li></ol>", {"x", {numbered(0)}, {}, {}}},
      {"<li>x</li>", {"x", {kP}, {}, {}}},
      {"<ul><li>a</li></ul>b", {"a\nb", {bullet(0), kP}, {}, {}}},
      {"<p>a</p>b", {"a\nb", {kP, kP}, {}, {}}},
      {"a<br>b", {"a\nb", {kP, kP}, {1}, {}}},
      {"<p>a<br></p><p>b</p>", {"a\nb", {kP, kP}, {}, {}}},
      {"a<br><br>b", {"a\n\nb", {kP, kP, kP}, {1, 2}, {}}},
      {"<blockquote>a<br>b</blockquote>c", {"a\nb\nc", {kQ, kQ, kP}, {1}, {}}},
      {"<pre>\nx\ny\n</pre>", {"x\ny", {kC, kC}, {}, {}}},
      {"<pre><code>a<br>b</code></pre>", {"a\nb", {kC, kC}, {}, {}}},
      {"<pre>a\r\nb\rc</pre>", {"a\nb\nc", {kC, kC, kC}, {}, {}}},
      {"<pre><b>x</b></pre>", {"x", {kC}, {}, {}}},
      {"a  \t b", {"a b", {kP}, {}, {}}},
      {"a&nbsp;&nbsp;b", {"a\u00a0\u00a0b", {kP}, {}, {}}},
      {"<p>  x</p>", {"x", {kP}, {}, {}}},
      {"<p>\u00a0</p>", {"\u00a0", {kP}, {}, {}}},
      {"a\x01\x7f"
       "b",
       {"ab", {kP}, {}, {}}},
      {"<b>a<i>b</b>c</i>", {"abc", {kP}, {}, {mark(kBold, 0, 2), mark(kItalic, 1, 2)}}},
      {"<b>x<span style=\"font-weight: normal\">y</span>z</b>",
       {"xyz", {kP}, {}, {mark(kBold, 0, 1), mark(kBold, 2, 3)}}},
      {"<span style=\"TEXT-DECORATION: underline line-through; font-style: oblique\">x</span>",
       {"x", {kP}, {}, {mark(kItalic, 0, 1), mark(kUnderline, 0, 1), mark(kStrike, 0, 1)}}},
      // Removal wins over the element's own mark.
      {"<u style=\"text-decoration:none\">x</u>", {"x", {kP}, {}, {}}},
      {"<b style=\"font-weight:400\">x</b>", {"x", {kP}, {}, {}}},
      {"<span style=\"font-weight:650.5\">x</span><span style=\"font-weight:heavy\">y</span>",
       {"xy", {kP}, {}, {mark(kBold, 0, 1)}}},
      {"<h2>T</h2>", {"T", {kP}, {}, {mark(kBold, 0, 1)}}},
      {"<code>c</code><del>d</del><ins>e</ins>",
       {"cde", {kP}, {}, {mark(kCode, 0, 1), mark(kStrike, 1, 2), mark(kUnderline, 2, 3)}}},
      {"<a href=\"javascript:x\">t</a>", {"t", {kP}, {}, {}}},
      {"<a href=\" HTTPS://x.org \">t</a>",
       {"t", {kP}, {}, {mark(kLinkMark, 0, 1, "HTTPS://x.org")}}},
      {"<a href='/path'>t</a>", {"t", {kP}, {}, {mark(kLinkMark, 0, 1, "/path")}}},
      {"<a title=x href=a&amp;b>t</a>", {"t", {kP}, {}, {mark(kLinkMark, 0, 1, "a&b")}}},
      // An unquoted value ends at a slash.
      {"<a href=/path>t</a>", {"t", {kP}, {}, {}}},
      // Another host without a scheme is no link.
      {"<a href=\"//evil.example/\">t</a><a href=\"/\\evil.example\">u</a>", {"tu", {kP}, {}, {}}},
      {"<a href=\"/a\">x<a href=\"/b\">y</a>z</a>",
       {"xyz",
        {kP},
        {},
        {mark(kLinkMark, 0, 1, "/a"), mark(kLinkMark, 1, 2, "/b"), mark(kLinkMark, 2, 3, "/a")}}},
      {"<span data-pill=\"abc\">abc</span>", {"abc", {kP}, {}, {mark(kPill, 0, 3, "abc")}}},
      {"x<script>y</script>z", {"xz", {kP}, {}, {}}},
      {"x<script>y", {"x", {kP}, {}, {}}},
      {"x<STYLE a=1>p{}</style >y<head>h</HEAD>z", {"xyz", {kP}, {}, {}}},
      {"<table><tr><td>a</td><td>b</td></tr></table>", {"ab", {kP}, {}, {}}},
      {"a < b", {"a < b", {kP}, {}, {}}},
      {"x<!-- c", {"x", {kP}, {}, {}}},
      {"x<!-- c -->y<!doctype html>z<?pi?>w", {"xyzw", {kP}, {}, {}}},
      {"</p></b>x", {"x", {kP}, {}, {}}},
      {"&lt;b&gt; &amp;", {"<b> &", {kP}, {}, {}}},
      {"x<b>y", {"xy", {kP}, {}, {mark(kBold, 1, 2)}}},
      // Bytes that are no UTF-8 become U+FFFD, so marks keep to character boundaries.
      {"<pre>a\n\xb5</pre><s>\xff</s>",
       {"a\n\ufffd\n\ufffd", {kC, kC, kP}, {}, {mark(kStrike, 6, 9)}}},
      {"a<\xc3", {"a<\ufffd", {kP}, {}, {}}},
  };
  for (const Case& c : cases) {
    const Model got = model_of(html::parse_rich(c.html));
    EXPECT_EQ(got, c.want) << c.html << "\n got  " << describe(got) << "\n want "
                           << describe(c.want);
  }
}

TEST(HtmlImport, IgnoresTheTagPastTheFrameBound) {
  // 512 frames fill the stack: the 513th opening tag does nothing, its text still comes in.
  const std::string full = repeat("<div>", 512) + "<b>t</b>";
  EXPECT_EQ(model_of(html::parse_rich(full)), (Model{"t", {kP}, {}, {}}));
  const std::string room = repeat("<div>", 511) + "<b>t</b>";
  EXPECT_EQ(model_of(html::parse_rich(room)), (Model{"t", {kP}, {}, {mark(kBold, 0, 1)}}));
  // A void tag needs no frame.
  const std::string line = repeat("<div>", 512) + "a<br>b";
  EXPECT_EQ(model_of(html::parse_rich(line)), (Model{"a\nb", {kP, kP}, {1}, {}}));
}

TEST(HtmlImport, FromHtmlMakesARichEdit) {
  const TextEdit e = TextEdit::from_html("<ul><li><b>a</b></li></ul>");
  EXPECT_TRUE(e.rich);
  EXPECT_EQ(model_of(e), (Model{"a", {bullet(0)}, {}, {mark(kBold, 0, 1)}}));
  EXPECT_EQ(e.caret, 1u);
}

}  // namespace
}  // namespace quon::edit
