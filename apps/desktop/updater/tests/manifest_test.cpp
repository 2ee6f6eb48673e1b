// Reading the manifest and choosing what it offers to this build.
#include "apps/desktop/updater/manifest.h"

#include <gtest/gtest.h>

namespace vorlane::updater {
namespace {

constexpr const char* kPlatform = "darwin-aarch64";

Version current(const char* text) {
  return Version::parse(text).value();
}

std::string manifest_with_version(const std::string& version) {
  return R"({"version": ")" + version + R"(", "platforms": {"darwin-aarch64":
      {"url": "https://h/a.tar.gz", "signature": "c2ln"}}})";
}

TEST(Manifest, ReadsAllMembersInAnyOrderAndIgnoresUnknownOnes) {
  auto m = Manifest::parse(R"({
    "platforms": {
      "linux-x86_64": {"signature": "b", "url": "https://h/l.tar.gz", "size": 3},
      "darwin-aarch64": {"url": "https://h/d.tar.gz", "signature": "a"}
    },
    "extra": [1, {"version": 2}],
    "pub_date": "2026-01-02T03:04:05Z",
    "notes": "  novidades \n",
    "version": "0.4.0"
  })");
  ASSERT_TRUE(m) << m.error().detail();
  EXPECT_EQ(m->version, "0.4.0");
  EXPECT_EQ(m->notes, "  novidades \n");
  EXPECT_EQ(m->pub_date, "2026-01-02T03:04:05Z");
  ASSERT_EQ(m->platforms.size(), 2u);
  EXPECT_EQ(m->platforms.begin()->first, "darwin-aarch64");  // key order
  EXPECT_EQ(m->platforms.at("darwin-aarch64"), (PlatformEntry{"https://h/d.tar.gz", "a"}));
}

TEST(Manifest, OptionalMembersDefaultWhenAbsent) {
  auto m = Manifest::parse(R"({"version": "1.0.0", "pub_date": null})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->notes, "");
  EXPECT_FALSE(m->pub_date);
  EXPECT_TRUE(m->platforms.empty());
}

TEST(Manifest, LaterPlatformKeyWins) {
  auto m = Manifest::parse(R"({"version": "1.0.0", "platforms": {
      "darwin-aarch64": {"url": "https://h/first", "signature": "1"},
      "darwin-aarch64": {"url": "https://h/second", "signature": "2"}}})");
  ASSERT_TRUE(m) << m.error().detail();
  EXPECT_EQ(m->platforms.at(kPlatform).url, "https://h/second");
}

TEST(Manifest, RefusesMalformedDocumentsWithTheReadersMessage) {
  struct Case {
    const char* body;
    const char* mentions;  // part of the reader's message
  };
  const Case cases[] = {
      {R"({"notes": "x"})", "version"},
      {R"({"version": "1.0.0", "notes": null})", "notes"},
      {R"({"version": 1})", "version"},
      {R"({"version": "1.0.0", "version": "2.0.0"})", "duplicate field `version`"},
      {R"({"version": "1.0.0", "platforms": {"d": {"url": "u", "url": "v", "signature": "s"}}})",
       "duplicate field `url`"},
      {R"({"version": "1.0.0", "platforms": {"d": {"signature": "s"}}})", "url"},
      {R"({"version": "1.0.0", "platforms": {"d": {"url": "u", "signature": 5}}})", "signature"},
      {R"({"version": "1.0.0", "platforms": []})", "platforms"},
      {R"({"version": "1.0.0", "pub_date": 7})", "pub_date"},
      {R"(["version"])", "object"},
      {"not json", "parse error"},
      {R"({"version": "1.0.0"} trailing)", "parse error"},
      {"", "parse error"},
  };
  for (const Case& c : cases) {
    auto m = Manifest::parse(c.body);
    ASSERT_FALSE(m) << c.body;
    EXPECT_EQ(m.error().kind(), Error::Kind::BadResponse) << c.body;
    EXPECT_NE(m.error().detail().find(c.mentions), std::string::npos)
        << c.body << " -> " << m.error().detail();
  }
}

TEST(Manifest, DuplicatesOfUnknownMembersAreIgnored) {
  EXPECT_TRUE(Manifest::parse(R"({"version": "1.0.0", "x": 1, "x": 2})"));
}

TEST(UpdateFor, OffersANewerVersionWithTrimmedNotesAndCanonicalVersion) {
  auto m = Manifest::parse(R"({"version": " v1.4.0\n", "notes": "\n  Correções  \n",
      "pub_date": "2026-05-01", "platforms": {"darwin-aarch64":
      {"url": "https://h/a.tar.gz", "signature": "c2ln"}}})");
  ASSERT_TRUE(m);
  auto update = m->update_for(current("0.3.5"), kPlatform);
  ASSERT_TRUE(update);
  ASSERT_TRUE(*update);
  EXPECT_EQ(**update,
            (AvailableUpdate{"1.4.0", "Correções", "https://h/a.tar.gz", "c2ln", "2026-05-01"}));
}

TEST(UpdateFor, DecidesByVersionOrderIncludingBuildMetadata) {
  struct Case {
    const char* current;
    const char* offered;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.0-rc.2", "1.0.0-rc.10", true}, {"1.0.0-rc.2", "1.0.0-rc.1", false},
      {"0.3.5", "0.3.5+hotfix", true},     {"0.3.5", "0.3.5", false},
      {"0.3.5", "0.3.4", false},           {"0.3.5", "0.3.6-beta", true},
      {"0.3.5+2", "0.3.5+10", true},       {"0.3.5+b", "0.3.5+a", false},
  };
  for (const Case& c : cases) {
    auto m = Manifest::parse(manifest_with_version(c.offered));
    ASSERT_TRUE(m);
    auto update = m->update_for(current(c.current), kPlatform);
    ASSERT_TRUE(update) << update.error().detail();
    EXPECT_EQ(update->has_value(), c.newer) << c.current << " vs " << c.offered;
  }
}

TEST(UpdateFor, EqualOrOlderVersionNeedsNoPlatformTable) {
  auto m = Manifest::parse(R"({"version": "0.3.5"})");
  ASSERT_TRUE(m);
  auto update = m->update_for(current("0.3.5"), kPlatform);
  ASSERT_TRUE(update);
  EXPECT_FALSE(*update);
}

TEST(UpdateFor, NewerVersionWithoutThisPlatformIsABadResponse) {
  auto m = Manifest::parse(R"({"version": "v0.9.0", "platforms": {"Darwin-aarch64":
      {"url": "https://h/a", "signature": "s"}}})");
  ASSERT_TRUE(m);
  auto update = m->update_for(current("0.3.5"), kPlatform);
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().kind(), Error::Kind::BadResponse);
  EXPECT_EQ(update.error().detail(), "não há build para 'darwin-aarch64' na versão v0.9.0");
}

TEST(UpdateFor, UnreadableVersionIsABadResponseQuotingIt) {
  auto m = Manifest::parse(manifest_with_version("1.4"));
  ASSERT_TRUE(m);
  auto update = m->update_for(current("0.3.5"), kPlatform);
  ASSERT_FALSE(update);
  EXPECT_TRUE(update.error().detail().starts_with("versão '1.4': ")) << update.error().detail();
}

}  // namespace
}  // namespace vorlane::updater
