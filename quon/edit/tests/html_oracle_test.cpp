// The sanitiser against oracles nobody here wrote: the hostile corpus and the fuzzer's findings
// are cleaned, then html5lib (the browsers' parsing rules) reads each result and looks for
// dropped elements, event handlers, blocked attributes, refused URLs and CSS; and headless
// Chromium's verdicts, made by hand and committed beside the corpus, must be "ok" for exactly
// these outputs.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "quon/edit/html.h"

namespace quon::edit::html {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HtmlOracle, Html5libFindsNothingInTheCleanedCorpus) {
  const fs::path source = VORLANE_SOURCE_DIR;
  const fs::path harness = source / "tools/fuzz/html_sanitize";
  const fs::path out = fs::path(::testing::TempDir()) / "html74_sanitized";
  fs::remove_all(out);
  fs::create_directories(out);
  size_t files = 0;
  for (const char* dir : {"corpus", "findings"}) {
    if (!fs::exists(harness / dir)) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(harness / dir)) {
      std::ofstream(out / (std::string(dir) + "-" + e.path().filename().string()), std::ios::binary)
          << sanitize_html(read_file(e.path()));
      ++files;
    }
  }
  ASSERT_GE(files, 20u);
  // Debian's python3, where scripts/setup installs html5lib.
  const std::string command =
      "/usr/bin/python3 " + (source / "quon/edit/tests/html5lib_check.py").string() + " " +
      out.string() + " --verdicts " + (harness / "chromium_verdicts.txt").string() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string report;
  std::array<char, 4096> buffer;
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
    report.append(buffer.data(), n);
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << report;
  EXPECT_NE(report.find("0 faults"), std::string::npos) << report;
  fs::remove_all(out);
}

}  // namespace
}  // namespace quon::edit::html
