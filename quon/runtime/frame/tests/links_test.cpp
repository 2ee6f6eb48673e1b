// Opening links: recorded in order while the runtime does not open them; otherwise handed to
// a stand-in "open" first on the search path, with one error line for a link that fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing/eventually.h"
#include "base/testing/log_capture.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/open_url.h"
#include "quon/runtime/tests/fixture.h"

namespace quon::runtime {
namespace {

std::vector<el::tx::UrlRequest> links(std::initializer_list<const char*> urls) {
  std::vector<el::tx::UrlRequest> out;
  for (const char* u : urls)
    out.push_back({u});
  return out;
}

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

class OpenLinks : public testing::TableTest {};

TEST_F(OpenLinks, RecordedInOrderWithoutOpeningOrLogging) {
  base::testing::LogCapture log;
  frame::open_url(rt, {});
  frame::open_url(rt, links({"https://a.example", "not a link", "https://c.example"}));
  EXPECT_EQ(rt.host_state.opened_links,
            (std::vector<std::string>{"https://a.example", "not a link", "https://c.example"}));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(OpenLinks, OpenedWithTheSystemAndAFailureLogsOneLine) {
  base::testing::TempDir dir;
  const auto seen = dir.path() / "opened";
  const auto open = dir.path() / "open";
  {
    std::ofstream script(open);
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << seen.string() << "'\n";
  }
  std::filesystem::permissions(open, std::filesystem::perms::owner_all);
  base::testing::ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");
  base::testing::LogCapture log;

  rt.host_state.opens_links = true;
  frame::open_url(rt, links({"https://a.example/x", "not a link", "https://c.example/ção"}));
  ASSERT_TRUE(base::testing::eventually([&] { return lines_of(seen).size() == 2; }));
  std::vector<std::string> opened = lines_of(seen);
  std::sort(opened.begin(), opened.end());  // two processes may finish in either order
  EXPECT_EQ(opened,
            (std::vector<std::string>{"https://a.example/x", "https://c.example/%C3%A7%C3%A3o"}));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"quon: open_url(not a link): not a valid link\n"}));
  EXPECT_TRUE(rt.host_state.opened_links.empty());
}

TEST(OpenUrl, ErrorsAndTheirTexts) {
  struct Case {
    const char* address;
    const char* message;
  };
  const Case cases[] = {
      {"", "empty link"},
      {"no scheme here", "not a valid link"},
      {"1http://x", "not a valid link"},
      {"https://a b", "not a valid link"},
      {"https://a\nb", "not a valid link"},
      {":nothing", "not a valid link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const auto r = open_url::open(c.address);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_EQ((open_url::OpenUrlError{open_url::OpenUrlError::Kind::Scheme, "file"}).message(),
            "links with the file: scheme can't be opened");
  EXPECT_EQ(
      (open_url::OpenUrlError{open_url::OpenUrlError::Kind::Failed, "No such file"}).message(),
      "couldn't open the link: No such file");
}

TEST(OpenUrl, AMissingOpenProgramFails) {
  base::testing::TempDir dir;
  base::testing::ScopedEnv path("PATH", dir.path().string());
  const auto r = open_url::open("https://a.example");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("couldn't open the link: "));
}

}  // namespace
}  // namespace quon::runtime
