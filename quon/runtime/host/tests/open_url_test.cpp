// Opening links: a stand-in "open" first on the search path records its arguments; high bytes
// reach it percent-encoded, texts that make no URL never start it, and its refusal or absence
// is a failure with its reason.
#include "quon/runtime/host/open_url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"

namespace quon::runtime::host::open_url {
namespace open_url_test {
namespace {

namespace fs = std::filesystem;

class OpenUrl : public ::testing::Test {
 protected:
  // An "open" that appends its argument count and arguments to a log, and exits with the
  // status in `status` (0 when missing).
  void SetUp() override {
    const fs::path open = dir.path() / "open";
    {
      std::ofstream script(open);
      script << "#!/bin/sh\n{ printf '%s' \"$#\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done;"
                " printf '\\n'; } >> '"
             << log.string() << "'\nexit $(cat '" << status.string()
             << "' 2>/dev/null || echo 0)\n";
    }
    fs::permissions(open, fs::perms::owner_all);
  }
  std::string calls() { return base::read_file(log).value_or(""); }

  base::testing::TempDir dir;
  const fs::path log = dir.path() / "calls", status = dir.path() / "status";
  base::testing::ScopedEnv path{"PATH", dir.path().string() + ":/usr/bin:/bin"};
};

TEST_F(OpenUrl, LinksReachOpenAsOneArgumentWithHighBytesEncoded) {
  struct Case {
    std::string text, argument;
  } cases[] = {
      {"https://example.com/caf\xc3\xa9", "https://example.com/caf%C3%A9"},
      {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"vorlane://auth?code=%41", "vorlane://auth?code=%41"},
  };
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_TRUE(open(c.text)) << c.text;
    expected += "1 [" + c.argument + "]\n";
  }
  EXPECT_EQ(calls(), expected);
}

TEST_F(OpenUrl, TextsThatMakeNoUrlNeverStartOpen) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"", "not a valid link"},
      {"https://a b", "not a valid link"},
      {"no scheme here", "not a valid link"},
      {"https://a\nb", "not a valid link"},
      {"1http://x", "not a valid link"},
      {":nothing", "not a valid link"},
      {"https://a%zz", "not a valid link"},
      // A relative reference is a URL, but nothing opens it: "open" never sees a text that
      // could pass for an option.
      {"-n", "couldn't open the link: no app opened it"},
      {"example.com/page", "couldn't open the link: no app opened it"},
  };
  for (const auto& c : cases) {
    const auto r = open(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
  EXPECT_EQ(calls(), "");
}

TEST_F(OpenUrl, RefusedOrMissingOpenIsAFailure) {
  ASSERT_TRUE(base::write_file_atomic(status, "1"));
  auto r = open("https://example.com");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "couldn't open the link: no app opened it");
  EXPECT_EQ(calls(), "1 [https://example.com]\n");
  base::testing::ScopedEnv nowhere("PATH", (dir.path() / "empty").string());
  r = open("https://example.com");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, OpenUrlError::Kind::Failed);
  EXPECT_EQ((OpenUrlError{OpenUrlError::Kind::Failed, "NSWorkspace unavailable"}).message(),
            "couldn't open the link: NSWorkspace unavailable");
}

}  // namespace
}  // namespace open_url_test
}  // namespace quon::runtime::host::open_url
