// Semantic-version parsing and the updater's order.
#include "apps/desktop/updater/version.h"

#include <gtest/gtest.h>

#include "apps/desktop/updater/manifest.h"

namespace vorlane::updater {
namespace {

Version v(const char* text) {
  auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error());
  return parsed.value_or(Version{});
}

TEST(Version, ParsesStrictSemanticVersions) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"1.2.3", true},
      {"0.0.0", true},
      {"1.0.0-rc.1", true},
      {"1.0.0-0.3.7", true},
      {"1.0.0-x-y-z.--", true},
      {"1.0.0+20130313144700", true},
      {"1.0.0-beta+exp.sha.5114f85", true},
      {"1.0.0+001", true},  // leading zeros are fine in build metadata
      {"18446744073709551615.0.0", true},
      {"18446744073709551616.0.0", false},  // above 64 bits
      {"1.4", false},
      {"01.4.0", false},
      {"1.04.0", false},
      {"1.0.0-01", false},  // numeric pre-release with a leading zero
      {"1.0.0-", false},
      {"1.0.0-a..b", false},
      {"1.0.0+", false},
      {"1.0.0+a_b", false},
      {"1.0.0 ", false},
      {"v1.0.0", false},
      {"", false},
      {"1.0.0.0", false},
  };
  for (const Case& c : cases) {
    auto parsed = Version::parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
    if (parsed && c.ok) {
      EXPECT_EQ(parsed->text(), c.text);
    }
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

TEST(Version, OrdersReleasesPreReleasesAndBuildMetadata) {
  // Each version ranks strictly above the one before it.
  const char* ascending[] = {
      "0.3.4",      "0.3.5-alpha",  "0.3.5-alpha.1", "0.3.5-alpha.beta",
      "0.3.5-beta", "0.3.5-beta.2", "0.3.5-beta.11", "0.3.5-rc.1",
      "0.3.5",      "0.3.5+1",      "0.3.5+01",      "0.3.5+2",
      "0.3.5+10",   "0.3.5+a",      "0.3.5+a.1",     "0.3.5+b",
      "0.3.6",      "0.4.0",        "1.0.0-rc.2",    "1.0.0-rc.10",
      "1.0.0",      "10.0.0",
  };
  for (size_t i = 1; i < std::size(ascending); ++i) {
    EXPECT_LT(v(ascending[i - 1]), v(ascending[i])) << ascending[i - 1] << " < " << ascending[i];
    EXPECT_GT(v(ascending[i]), v(ascending[i - 1]));
  }
  EXPECT_EQ(v("1.2.3-rc.1+x"), v("1.2.3-rc.1+x"));
}

TEST(ParseVersion, TrimsWhiteSpaceAndLowerCaseVLetters) {
  struct Case {
    const char* text;
    const char* parsed;  // nullptr: refused
  };
  const Case cases[] = {
      {" v1.4.0\n", "1.4.0"}, {"vv2.0.0", "2.0.0"}, {"\u00a01.0.0\u2003", "1.0.0"},
      {"V1.0.0", nullptr},    {"v 1.0.0", nullptr},
  };
  for (const Case& c : cases) {
    auto parsed = manifest::parse_version(c.text);
    if (c.parsed == nullptr) {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error().kind(), Error::Kind::BadResponse);
      EXPECT_TRUE(parsed.error().detail().starts_with(std::string("versão '") + c.text + "': "))
          << parsed.error().detail();
    } else {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(parsed->text(), c.parsed);
    }
  }
}

TEST(ParseVersion, RefusalQuotesTheUntouchedInputAndTheParserReason) {
  for (const char* text : {"1.4", "01.4.0"}) {
    auto parsed = manifest::parse_version(text);
    ASSERT_FALSE(parsed);
    std::string prefix = std::string("versão '") + text + "': ";
    EXPECT_TRUE(parsed.error().detail().starts_with(prefix)) << parsed.error().detail();
    EXPECT_GT(parsed.error().detail().size(), prefix.size());
  }
}

}  // namespace
}  // namespace vorlane::updater
