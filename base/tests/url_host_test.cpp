#include "base/url_host.h"

#include <gtest/gtest.h>

#include "base/word_count.h"

namespace {

TEST(UrlHost, FindsTheHostTheRequestWouldGoTo) {
  struct Case {
    std::string_view url;
    std::optional<std::string> host;
  } cases[] = {
      {"https://API.Example.com/v1", "api.example.com"},
      {"https://user:pw@host.example:8443/x", "host.example"},
      {"https://a@b@host.example", "host.example"},
      {"host.example:80/path", "host.example"},
      {"https://evil.example?@good.example", "evil.example"},
      {"https://evil.example#@good.example", "evil.example"},
      {"https://evil.example/@good.example", "evil.example"},
      {"https://evil.example\\@good.example", std::nullopt},
      {"https://[::1]:8080", "["},
      {"https://", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base::url_host(c.url), c.host) << c.url;
}

TEST(UrlHost, AControlCharacterAnywhereLeavesNoHost) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    bool control;
  } cases[] = {
      {"https://evil.example\0.good.example/"sv, true},
      {"https://good.example/\0"sv, true},
      {"https://a\tb.example", true},
      {"https://a.example/\r\n", true},
      {"https://a.example/\x1f", true},
      {"https://a.example/\x7f", true},
      {"https://a.example/\u0080", true},
      {"https://a.example/\u009f", true},
      {"https://a.example/\u00a0", false},  // no-break space: not a control
      {"https://a.example/\u00e9\u0100", false},
      {"https://a.example/\xc2", false},  // a cut sequence is not a control either
      {"https://a.example/ ~", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::has_control_character(c.text), c.control) << c.text;
    if (c.control) {
      EXPECT_EQ(base::url_host(c.text), std::nullopt) << c.text;
    }
  }
}

TEST(UrlHost, AuthorityEndsAtPathQueryOrFragment) {
  EXPECT_EQ(base::url_authority("https://u@h:1/p?q#f"), "u@h:1");
  EXPECT_EQ(base::url_authority("https://h?q/p"), "h");
  EXPECT_EQ(base::url_authority("https://h#f/p"), "h");
}

TEST(UrlHost, MatchesTheHostOrItsSubdomainsOnly) {
  EXPECT_TRUE(base::host_matches("localhost", "localhost"));
  EXPECT_TRUE(base::host_matches("a.b.example.com", "example.com"));
  EXPECT_FALSE(base::host_matches("badexample.com", "example.com"));
  EXPECT_FALSE(base::host_matches("localhostx", "localhost"));
  EXPECT_FALSE(base::host_matches("com", "example.com"));
}

TEST(WordCount, CountsRunsOfNonWhiteSpace) {
  EXPECT_EQ(base::count_words(""), 0u);
  EXPECT_EQ(base::count_words(" \t\n"), 0u);
  EXPECT_EQ(base::count_words("one"), 1u);
  EXPECT_EQ(base::count_words("  one two\u00A0three\u3000four  "), 4u);
  EXPECT_EQ(base::count_words("a\xFF b"), 2u);
}

}  // namespace
