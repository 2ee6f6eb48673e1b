// The HTML text helpers: the import's reference decoder, escaping, the link-target test and the
// two filters.
#include <gtest/gtest.h>

#include "quon/edit/html.h"

namespace quon::edit::html {
namespace {

TEST(HtmlText, UnescapeDecodesOnlyItsTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"a &amp; b", "a & b"},
      {"&AMP;", "&"},
      {"&Amp;", "&Amp;"},
      {"&#65;&#x42;&#X43;&#+68;", "ABCD"},
      {"&#xD800;", "&#xD800;"},
      {"&#1114112;", "&#1114112;"},
      {"&#4294967296;", "&#4294967296;"},
      {"&#0;", std::string("\0", 1)},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&#12a;", "&#12a;"},
      {"&foo bar;", "&foo bar;"},
      {"&nb\u00a0sp;", "&nb\u00a0sp;"},
      {"&" + std::string(32, 'a') + ";", "&" + std::string(32, 'a') + ";"},
      {"&#" + std::string(29, '0') + "65;", "A"},  // a name of 32 bytes is in reach
      {"&#" + std::string(30, '0') + "65;", "&#" + std::string(30, '0') + "65;"},
      {"&lt;&gt", "<&gt"},
      {"&;", "&;"},
      {"&&amp;", "&&"},
      {"&nbsp;&copy;&bull;&Tab;&NewLine;&colon;", "\u00a0\u00a9\u2022\t\n:"},
      {"&mdash;&ndash;&lsquo;&rsquo;&ldquo;&rdquo;&hellip;&apos;&QUOT;",
       "\u2014\u2013\u2018\u2019\u201c\u201d\u2026'\""},
      {"&tab;&newline;", "&tab;&newline;"},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(unescape(in), want) << in;
}

TEST(HtmlText, EscapeLeavesTheApostrophe) {
  std::string out = "x";
  escape("a<b> & 'c' \"d\"", out);
  EXPECT_EQ(out, "xa&lt;b&gt; &amp; 'c' &quot;d&quot;");
}

TEST(HtmlText, HrefAllowedBySchemeAfterCompacting) {
  const std::pair<std::string, bool> cases[] = {
      {"/x", true},
      {"#top", true},
      {"page.html", true},
      {"mailto:someone", true},
      {"HTTPS://example.com", true},
      {"tel:+1", true},
      {"a/b:c", true},  // the run stops at '/': no scheme
      {"java script:x", false},
      {"JavaScript:x", false},
      {"java\tscript:x", false},
      {"\x01javascript:x", false},
      {"java\u2028script:x", false},
      {":x", false},
      {"", false},
      {" \t", false},
      {"ftp:x", false},
      {"data:text/html,x", false},
      // Authority-relative: another host with no scheme check.
      {"//evil.example", false},
      {"\\\\evil.example", false},
      {"/\\evil.example", false},
      {"\\/evil.example", false},
      {"/ /evil.example", false},
  };
  for (const auto& [target, want] : cases)
    EXPECT_EQ(href_allowed(target), want) << target;
}

TEST(HtmlText, CompactUrlKeepsSixtyFourCharacters) {
  EXPECT_EQ(compact_url(" Ab\tC\u00a0D\u0085e "), "abcde");
  const std::string long_url = std::string(70, 'X');
  EXPECT_EQ(compact_url(long_url), std::string(64, 'x'));
  // Characters, not bytes.
  std::string accents;
  for (int i = 0; i < 70; ++i)
    accents += "\u00c9";
  EXPECT_EQ(compact_url(accents).size(), 128u);
  // So a scheme behind 64 blanks-free characters is out of sight.
  EXPECT_TRUE(href_allowed(std::string(64, 'a') + "javascript:x"));
}

TEST(HtmlText, FiltersDropNulAndBlanks) {
  EXPECT_EQ(strip_nul(std::string("a\0b\0", 4)), "ab");
  EXPECT_EQ(strip_blank("Ex pr\te\u3000ss\x7fio\xc2\x9dn( \u00a0"), "Expression(");
}

}  // namespace
}  // namespace quon::edit::html
