// The values this build was configured with.
#include "apps/desktop/updater/settings.h"

#include <gtest/gtest.h>

#include "apps/desktop/updater/updater.h"
#include "apps/desktop/updater/verify.h"

namespace vorlane::updater {
namespace {

TEST(BuiltInSettings, HoldTwoHttpsAddressesAndAWellFormedKey) {
  Settings s = Settings::built_in();
  ASSERT_EQ(s.manifest_urls.size(), 2u);
  EXPECT_TRUE(s.manifest_urls[0].ends_with("/latest.json"));
  EXPECT_TRUE(s.manifest_urls[1].ends_with("/updates/latest.json"));
  for (const std::string& url : s.manifest_urls)
    EXPECT_TRUE(url.starts_with("https://")) << url;
  EXPECT_EQ(s.public_key.size(), 152u);
  // The key parses: what fails is the (empty) signature.
  auto verifier = verify::prepare(s.public_key, "");
  ASSERT_FALSE(verifier);
  EXPECT_TRUE(verifier.error().detail().starts_with("assinatura")) << verifier.error().detail();
}

TEST(BuiltInSettings, DescribeThisBuild) {
  Updater updater;
  EXPECT_EQ(updater.current_version().text(), "0.3.5");
  EXPECT_EQ(updater.settings().platform, "darwin-aarch64");
  EXPECT_TRUE(updater.settings().require_https);
  EXPECT_EQ(updater.settings().max_archive_bytes, 419'430'400u);
  EXPECT_EQ(updater.settings().codesign_program, "/usr/bin/codesign");
  EXPECT_EQ(updater.settings().shell_program, "/bin/sh");
  EXPECT_EQ(updater.settings().open_program, "/usr/bin/open");
}

TEST(BuiltInSettings, UnreadableCurrentVersionCountsAsZero) {
  Settings s;
  s.current_version = "banana";
  EXPECT_EQ(Updater(s).current_version().text(), "0.0.0");
}

}  // namespace
}  // namespace vorlane::updater
