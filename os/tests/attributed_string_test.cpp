// RTF read as plain paragraphs: groups, destinations without text, escapes, hexadecimal and
// Unicode characters with their fallbacks, and the HTML document written from them.
#include "os/appkit/attributed_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace os::appkit {
namespace {

TEST(AttributedString, ReadsParagraphsOfRtf) {
  struct Case {
    const char* name;
    std::string rtf;
    std::vector<std::string> paragraphs;
  };
  const std::vector<Case> cases = {
      {"paragraphs and a line", "{\\rtf1\\ansi one\\par two\\line three}", {"one", "two", "three"}},
      {"font and colour tables hold no text",
       "{\\rtf1{\\fonttbl{\\f0 Helvetica;}}{\\colortbl;\\red0\\green0\\blue0;}\\f0 text}",
       {"text"}},
      {"ignorable destinations", "{\\rtf1{\\*\\generator Writer;}kept}", {"kept"}},
      {"escaped symbols", "{\\rtf1 a\\{b\\}c\\\\d}", {"a{b}c\\d"}},
      {"code page 1252",
       "{\\rtf1 caf\\'e9 \\'93q\\'94}",
       {"caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d"}},
      {"unicode with one fallback",
       "{\\rtf1 \\u8364?x}",
       {"\xe2\x82\xac"
        "x"}},
      {"unicode with two fallbacks",
       "{\\rtf1\\uc2 \\u-10179\\'3f\\'3fz}",
       {"\xef\xbf\xbd"
        "z"}},
      {"line breaks in the source are not text", "{\\rtf1 a\r\nb}", {"ab"}},
      // Beyond U+FFFF RTF writes a surrogate pair, each half with its fallback.
      {"a surrogate pair is one character", "{\\rtf1 \\u-10179?\\u-8704?!}", {"\xf0\x9f\x98\x80!"}},
      {"a pair without fallbacks", "{\\rtf1\\uc0 \\u55357\\u56832}", {"\xf0\x9f\x98\x80"}},
      {"a lone high surrogate before text",
       "{\\rtf1 \\u55357?a\\par b}",
       {"\xef\xbf\xbd"
        "a",
        "b"}},
      {"a lone high surrogate at a paragraph's end",
       "{\\rtf1 \\u55357?\\par b}",
       {"\xef\xbf\xbd", "b"}},
      {"a lone low surrogate",
       "{\\rtf1 \\u56832?a}",
       {"\xef\xbf\xbd"
        "a"}},
      {"two high surrogates",
       "{\\rtf1\\uc0 \\u55357\\u55357\\u56832}",
       {"\xef\xbf\xbd\xf0\x9f\x98\x80"}},
      {"values past U+10FFFF, alone",
       "{\\rtf1 a\\u1114112?b\\u9999999?c}",
       {"a\xef\xbf\xbd"
        "b\xef\xbf\xbd"
        "c"}},
      {"a surrogate in a destination without text", "{\\rtf1{\\*\\x \\u55357?}a}", {"a"}},
  };
  for (const Case& c : cases) {
    const std::optional<AttributedString> s = AttributedString::init_with_rtf(c.rtf);
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->paragraphs(), c.paragraphs) << c.name;
  }
  EXPECT_FALSE(AttributedString::init_with_rtf("<p>not rtf</p>"));
}

TEST(AttributedString, WritesAnHtmlDocumentWithTheTextEscaped) {
  const std::optional<AttributedString> s =
      AttributedString::init_with_rtf("{\\rtf1 a < b & c\\par d}");
  ASSERT_TRUE(s);
  const std::optional<std::string> html = s->html_data();
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(html->find("<p>a &lt; b &amp; c</p>\n<p>d</p>"), std::string::npos) << *html;
}

}  // namespace
}  // namespace os::appkit
