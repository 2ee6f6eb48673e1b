// The motion gate over headless runs of the sample's story "Gate3/Motion": each variant's
// content changes 0.3 s (frame 18) after it is shown, and the report names its one fault
// against a committed golden; the clean variant (a spring without bounce and a fade) gives an
// empty report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/testing/program_run.h"

namespace quon::tooling::sample {
namespace gate3_test {

namespace fs = std::filesystem;
using base::testing::read_whole_file;
using base::testing::shell_quoted;

// The golden's lines were checked against what each variant does: the box popping in and the
// one jumping 30 pt (its top margin 10 → 40) at frame 18, and the spring of bounce 0.4 passing
// its rest of 60 pt by 5.7 pt, as a spring of damping ratio 1 − 0.4 does: 60 ×
// exp(−0.6π / √(1 − 0.36)) = 5.69 pt.
TEST(Gate3, EachVariantsFaultIsReportedAndTheCleanOneIsNot) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("gate3_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string report;
  for (const char* variant :
       {"gate3-clean", "gate3-pop-in", "gate3-jump", "gate3-bounce", "gate3-text-swap"}) {
    const fs::path path = dir / (std::string(variant) + ".txt");
    const std::string cmd = "QUON_MOTION_GATE=" + shell_quoted(path.string()) + " " +
                            shell_quoted(QUON_SAMPLE) +
                            " --playground Gate3/Motion --size 720x360 --duration 2 --variant " +
                            variant + " >/dev/null 2>" + shell_quoted((dir / "err.txt").string());
    ASSERT_EQ(std::system(cmd.c_str()), 0) << variant << ": " << read_whole_file(dir / "err.txt");
    ASSERT_TRUE(fs::exists(path)) << variant;
    if (std::string(variant) == "gate3-clean") {
      EXPECT_EQ(fs::file_size(path), 0u);
    }
    report += std::string("== ") + variant + "\n" + read_whole_file(path);
  }
  EXPECT_EQ(report,
            read_whole_file(VORLANE_SOURCE_DIR "/quon/tooling/tests/goldens/gate3_findings.txt"));
  fs::remove_all(dir);
}

}  // namespace gate3_test
}  // namespace quon::tooling::sample
