// The sanitiser of pasted HTML: its scan, element table and attribute rules, the entity
// decoder, the CSS and URL tests, the tag parser, and the size cap.
#include <gtest/gtest.h>

#include "quon/edit/html.h"

namespace quon::edit::html {
namespace {

TEST(HtmlSanitize, CleansMarkup) {
  const std::pair<std::string, std::string> cases[] = {
      {"<p onclick=\"x()\">t</p>", "<p>t</p>"},
      {"<P ONMOUSEOVER=x Class=c>t</P >", "<p class=\"c\">t</p>"},
      {"<a href=\"javascript:alert(1)\">t</a>", "<a>t</a>"},
      {"<a href=\"https://x.org/a?b\">t</a>", "<a href=\"https://x.org/a?b\">t</a>"},
      {"<a href=\"//evil.example\">t</a>", "<a>t</a>"},
      {"<a href=\"/\\evil.example\">t</a>", "<a>t</a>"},
      {"<a href=\"\\/evil.example\">t</a>", "<a>t</a>"},
      {"<a href=\"&#47;&#x2F;evil.example\">t</a>", "<a>t</a>"},
      {"<a href=\"/path/page\">t</a>", "<a href=\"/path/page\">t</a>"},
      {"<a href=\"/a?b&amp;c\">t</a>", "<a>t</a>"},  // '&' after decoding
      {"<img src=\"data:image/png;base64,AAAA\">", "<img src=\"data:image/png;base64,AAAA\">"},
      {"<img src=\"data:image/svg+xml,<svg>\">", "<img>"},
      {"<a href=\"data:image/png;base64,AAAA\">t</a>", "<a>t</a>"},
      {"<script>alert(1)</script>after", "after"},
      {"before<script>alert(1)", "before"},
      {"<ScRiPt>x</sCrIpT >y", "y"},
      {"<script>a</scripty>b</script>c", "c"},
      {"<title>T</title>", "T"},
      {"<textarea><b>x</b></textarea>", "<b>x</b>"},
      {"<span style=\"color: red\">t</span>", "<span style=\"color: red\">t</span>"},
      {"<span style=\"background: url(x)\">t</span>", "<span>t</span>"},
      {"<span style=\"width: &#101;xpression(1)\">t</span>", "<span>t</span>"},
      {"<span style=\"w: ex/**/pression(1)\">t</span>", "<span>t</span>"},
      {"<span style=\"color: red /* open\">t</span>", "<span>t</span>"},
      {"<span style=\"x: e x p r e s s i o n (1)\">t</span>", "<span>t</span>"},
      {"<!-- c -->text", "text"},
      {"<!-->a<!--->b<!-- x --!>c", "abc"},
      {"a<!-- never closed", "a"},
      {"a<![CDATA[<b>]]>b<![cdata[ open", "ab"},
      {"a<!DOCTYPE html>b<?xml x?>c<!x", "abc"},
      {"a</ x>b</3>c</", "abc"},
      {"a < b <3 c<", "a &lt; b &lt;3 c&lt;"},
      {"a > b &amp; &", "a > b &amp; &"},
      {"<p title='say \"hi\" <x>'>t</p>", "<p title=\"say &quot;hi&quot; &lt;x&gt;\">t</p>"},
      {"<br/>", "<br />"},
      {"<br / >", "<br>"},
      {"<img / src=\"/a.png\">", "<img src=\"/a.png\">"},
      {"<input disabled checked=\"\">", "<input disabled checked=\"\">"},
      {"<a =\"x\" href=\"/a\">t</a>", "<a href=\"/a\">t</a>"},  // an empty name is dropped
      {"<a b\"c=1 d.e=2 f$=3 o=4 on=5 onx=6>t</a>", "<a d.e=\"2\" o=\"4\">t</a>"},
      {"<iframe srcdoc=\"<script>x</script>\"></iframe>ok", "ok"},
      {"<form action=\"/x\"><button formaction=\"/y\">b</button></form>", "<button>b</button>"},
      {"<meta http-equiv=\"refresh\" content=\"0\">", ""},
      {"<svg><script>x</script></svg>t", "t"},
      {"<svg/>dropped</svg>t", "t"},
      // Nested: the inner end tag does not end the outer element.
      {"<svg><svg></svg>leak<a href=\"/x\">l</a></svg>t", "t"},
      {"<math><mi><math></math>leak</mi></math>t", "t"},
      {"<svg><svg/>inside</svg>t", "t"},
      {"<svg><svg>never closed</svg>", ""},
      // A nested start tag is read with its quoted values: a "/>" or an end tag in one is text.
      {"<svg><svg a=\"/>\"></svg>x</svg>y", "y"},
      {"<svg><svg a='/>'></svg>x</svg>y", "y"},
      {"<math><math a=\"</math>\">x</math>z</math>y", "y"},
      {"<svg><svg a=\"open></svg>x</svg>y", ""},
      {"<style>p { color: red }</style>t", "<style>p { color: red }</style>t"},
      {"<style>p { background: url(x) }</style>t", "t"},
      {"<style>p{}</style", ""},
      {"<p", ""},
      {"<p title=\"open>t", ""},
      {"<img src=x srcset=\"/a.png 1x, /b.png 2x\">",
       "<img src=\"x\" srcset=\"/a.png 1x, /b.png 2x\">"},
      {"<img srcset=\"/a.png 1x, javascript:x 2x\">", "<img>"},
      {"<img srcset=\"data:image/png;base64,AA,AA 1x, /b.png 2x\">",
       "<img srcset=\"data:image/png;base64,AA,AA 1x, /b.png 2x\">"},
      {"<img srcset=\"data:text/html,x 1x\">", "<img>"},
      {"<img srcset=\" , , \">", "<img srcset=\" , , \">"},
      {"<img srcset=\" \">", "<img>"},
      {std::string("<p>a\0b</p>", 10), "<p>ab</p>"},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(sanitize_html(in), want) << in;
}

TEST(HtmlSanitize, DecodesEntitiesWithItsOwnTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"&lt;&NVGT;&Tab;&NewLine;&sol;&bsol;&amp;&num;", "<>\t\n/\\&#"},
      {"&lpar;&rpar;&quot;&apos;&nbsp;&semi;&plus;&colon;", "()\"' ;+:"},
      {"&grave;&comma;&period;&commat;&equals;&dollar;", "`,.@=$"},
      {"&ltx;&copy;&", "&ltx;&copy;&"},
      {"&colon", ":"},
      {"&#106;&#x6A;&#X6a&#0000106;", "jjjj"},
      {"&#0;&#xD800;&#x110000;&#99999999999;", "\ufffd\ufffd\ufffd\ufffd"},
      {"&#;&#x;&#xg", "&#;&#x;&#xg"},
      {"&#65abc", "Aabc"},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(decode_entities(in), want) << in;
}

TEST(HtmlSanitize, UrlRule) {
  struct Case {
    std::string url;
    bool image;
    bool want;
  };
  const Case cases[] = {
      {"https://x.org", false, true},
      {"HTTP://x.org", false, true},
      {"cid:part", false, true},
      {"tel:1", false, true},
      {"ftp://x.org", false, false},
      {"jav&#x09;ascript:alert(1)", false, false},
      {"&#106;avascript:alert(1)", false, false},
      {"java\u3000script:x", false, false},
      {"javascript&colon;x", false, false},
      {"data:image/png;base64,AA", true, true},
      {"DATA:IMAGE/WEBP,AA", true, true},
      {"data:image/png;base64,AA", false, false},
      {"data:image/svg+xml,AA", true, false},
      {"data:image/pngx,AA", true, false},
      {"", false, true},
      {"/", false, true},
      {"/a/b:c", false, true},  // '/' before ':': relative
      {"a?b:c", false, true},
      {"//x.org", false, false},
      {"\\\\x.org", false, false},
      {"/\\x.org", false, false},
      {"\\/x.org", false, false},
      {"/\t/x.org", false, false},
      {"&sol;&sol;x.org", false, false},
      {"/a&amp;b", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(allowed_url(c.url, c.image), c.want) << c.url << " image " << c.image;
}

TEST(HtmlSanitize, CssRefusesItsSequencesInOrder) {
  for (std::string_view bad :
       {"x:expression(1)", "javascript:x", "vbscript:x", "a:data:x", "@import 'x'", "a:url(x)",
        "a:image-set(x)", "behavior:x", "-moz-binding:x", "</style", "a:\\65", "a<b"})
    EXPECT_FALSE(css_allowed(bad)) << bad;
  EXPECT_TRUE(css_allowed("color: red; font-weight: bold"));
  EXPECT_FALSE(css_allowed("x: EXPR\tESSION(1)"));
  EXPECT_FALSE(style_allowed("x: ex/* c */pression(1)"));
  EXPECT_FALSE(style_allowed("color: red /*"));
  EXPECT_TRUE(style_allowed("color: red /* note */"));
}

TEST(HtmlSanitize, ParseTagReadsNameAttributesAndEnd) {
  const std::optional<Tag> tag = parse_tag("A HREF='/x' Disabled data-x=1/>rest");
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->name, "a");
  ASSERT_EQ(tag->attributes.size(), 3u);
  EXPECT_EQ(tag->attributes[0].name, "href");
  EXPECT_EQ(tag->attributes[0].value, "/x");
  EXPECT_EQ(tag->attributes[1].name, "disabled");
  EXPECT_FALSE(tag->attributes[1].value);
  EXPECT_EQ(tag->attributes[2].value, "1/");  // an unquoted value runs to '>'
  EXPECT_FALSE(tag->self_closing);
  EXPECT_EQ(tag->end, 31u);
  EXPECT_FALSE(parse_tag("a href=\"x>"));
  EXPECT_FALSE(parse_tag("a href="));
  EXPECT_FALSE(parse_tag("a"));
  const std::optional<Tag> slash = parse_tag("br x /");
  EXPECT_FALSE(slash);
  const std::optional<Tag> sc = parse_tag("br x/>");
  ASSERT_TRUE(sc);
  EXPECT_TRUE(sc->self_closing);
}

TEST(HtmlSanitize, CutsAtTheLimitOnACharacterBoundary) {
  // Four-byte characters put the limit inside the last one: it goes whole.
  std::string big = "<p>";
  while (big.size() < kSanitizeLimit + 8)
    big += "\U0001F600";
  const std::string out = sanitize_html(big);
  EXPECT_LE(out.size(), kSanitizeLimit);
  EXPECT_GT(out.size(), kSanitizeLimit - 4);
  EXPECT_EQ((out.size() - 3) % 4, 0u);
}

}  // namespace
}  // namespace quon::edit::html
