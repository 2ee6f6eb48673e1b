// Opening links: recorded in order while the runtime does not open them; otherwise handed one
// by one to a stand-in "open" first on the search path, with one error line for a link that
// fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing/log_capture.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/testing/fixture.h"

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

  host::own(rt).opens_links = true;
  frame::open_url(rt, links({"https://a.example/x", "not a link", "https://c.example/ção"}));
  EXPECT_EQ(lines_of(seen),
            (std::vector<std::string>{"https://a.example/x", "https://c.example/%C3%A7%C3%A3o"}));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"quon: open_url(not a link): not a valid link\n"}));
  EXPECT_TRUE(rt.host_state.opened_links.empty());
}

}  // namespace
}  // namespace quon::runtime
