// The link check and the "open" command, run for real from a stand-in first on PATH.
#include "apps/desktop/backend/live/url.h"

#include <gtest/gtest.h>

#include "apps/desktop/backend/tests/test_support.h"

namespace vorlane::live::url {
namespace {

using namespace std::string_view_literals;

const std::string kHttps = "Apenas URLs https (ou localhost) são permitidas.";
const std::string kRefused = "URL não permitida.";

struct Case {
  std::string_view input;
  std::optional<std::string> opened;  // none: refused with `error`
  std::string error = {};
};

TEST(ExternalUrl, ValidationTable) {
  const Case cases[] = {
      {"https://vorlane.com/pricing", "https://vorlane.com/pricing"},
      {"  https://vorlane.com/help \n", "https://vorlane.com/help"},
      {"https://docs.vorlane.com", "https://docs.vorlane.com"},
      {"https://vorlane.com:443/x", "https://vorlane.com:443/x"},
      {"https://cloud.vorlane.app/account", "https://cloud.vorlane.app/account"},
      {"https://vorlane.app", "https://vorlane.app"},
      {"https://VORLANE.COM/", "https://VORLANE.COM/"},
      {"https://user@vorlane.com/", "https://user@vorlane.com/"},
      {"https://evil.example@vorlane.com/", "https://evil.example@vorlane.com/"},
      {"http://localhost:8080/cb", "http://localhost:8080/cb"},
      {"http://127.0.0.1/cb", "http://127.0.0.1/cb"},
      {"https://LOCALHOST/x", "https://LOCALHOST/x"},
      {"", std::nullopt, "URL vazia."},
      {" \t ", std::nullopt, "URL vazia."},
      {"https://vorlane.com/\nx", std::nullopt, "URL inválida."},
      {"https://vorlane.com/\rx", std::nullopt, "URL inválida."},
      // "open" would be handed the text only up to the NUL, whatever host was checked.
      {"https://evil.example\0.vorlane.app/"sv, std::nullopt, "URL inválida."},
      {"https://vorlane.com/\tx", std::nullopt, "URL inválida."},
      {"https://vorlane.com/\x7f", std::nullopt, "URL inválida."},
      {"https://vorlane.com/\u0085x", std::nullopt, "URL inválida."},
      {"ftp://vorlane.com", std::nullopt, kHttps},
      {"mailto:help@vorlane.com", std::nullopt, kHttps},
      {"HTTPS://vorlane.com", std::nullopt, kHttps},
      {"http://vorlane.com", std::nullopt, kHttps},
      {"http://localhost.evil.example/", std::nullopt, kHttps},
      {"vorlane.com", std::nullopt, kHttps},
      {"https://evilvorlane.com", std::nullopt, kRefused},
      {"https://vorlane.com.evil.example", std::nullopt, kRefused},
      {"https://vorlane.com@evil.example/", std::nullopt, kRefused},
      {"https://evil.example#@vorlane.com", std::nullopt, kRefused},
      {"https://evil.example?@vorlane.com", std::nullopt, kRefused},
      {"https://evil.example\\@vorlane.com", std::nullopt, kRefused},
      {"https://vorlane.com\\@evil.example", std::nullopt, kRefused},
      {"https:///path", std::nullopt, kRefused},
      {"https://", std::nullopt, kRefused},
      {"https://example.org", std::nullopt, kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto got = validate_external_url(c.input);
    if (c.opened) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.opened);
    } else {
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(ExternalUrl, HostIsCutAtPathQueryOrFragmentThenAfterTheLastAt) {
  EXPECT_EQ(url_host("https://a@b@Vorlane.COM:8443/x"), "vorlane.com");
  EXPECT_EQ(url_host("https://vorlane.com?q"), "vorlane.com");
  EXPECT_EQ(url_host("https://x.example#frag@vorlane.com"), "x.example");
  EXPECT_EQ(url_host("vorlane.com/path"), std::nullopt);
  EXPECT_EQ(url_host("https://:443"), std::nullopt);
}

TEST(ExternalUrl, LocalHostsOnlyWithHttpOrHttps) {
  EXPECT_TRUE(external_url_allowed("http://localhost"));
  EXPECT_TRUE(external_url_allowed("https://127.0.0.1:9"));
  EXPECT_FALSE(external_url_allowed("ftp://localhost"));
  EXPECT_FALSE(external_url_allowed("HTTP://localhost"));
}

TEST(OpenExternalUrl, StartsOpenWithTheTrimmedUrlAsItsOnlyArgument) {
  testing::PathStandIns path;
  path.add_recorder("open");
  ASSERT_TRUE(open_external_url("  https://vorlane.com/a b  "));
  EXPECT_EQ(path.wait_lines("open", 1), std::vector<std::string>{"https://vorlane.com/a b"});
}

TEST(OpenExternalUrl, RefusedUrlStartsNothing) {
  testing::PathStandIns path;
  path.add_recorder("open");
  EXPECT_EQ(open_external_url("https://evil.example?@vorlane.com").error(), kRefused);
  ASSERT_TRUE(open_external_url("https://vorlane.com/after"));
  // The refused one would have come first.
  EXPECT_EQ(path.wait_lines("open", 1), std::vector<std::string>{"https://vorlane.com/after"});
}

TEST(OpenExternalUrl, MissingOpenCommandIsReported) {
  testing::PathStandIns path;  // no "open" on the search path
  testing::ScopedEnv only_stand_ins("PATH", std::string("/nonexistent-vorlane-path"));
  auto opened = open_external_url("https://vorlane.com");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Falha ao abrir o navegador: No such file or directory");
}

}  // namespace
}  // namespace vorlane::live::url
