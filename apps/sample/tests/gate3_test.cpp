// The motion gate over headless runs of the sample's story "Gate3/Motion": each variant's
// content changes 0.3 s (frame 18) after it is shown, and the report names its one fault
// against a committed golden; the clean variant (a spring without bounce and a fade) gives an
// empty report.
#include <gtest/gtest.h>

#include <string>

#include "apps/sample/tests/sample_runs.h"

namespace quon::tooling::sample {
namespace gate3_test {

// The golden's lines were checked against what each variant does: the box popping in and the
// one jumping 30 pt (its top margin 10 → 40) at frame 18, and the spring of bounce 0.4 passing
// its rest of 60 pt by 5.7 pt, as a spring of damping ratio 1 − 0.4 does: 60 ×
// exp(−0.6π / √(1 − 0.36)) = 5.69 pt.
class Gate3 : public sample_runs::SampleRun {};

TEST_F(Gate3, EachVariantsFaultIsReportedAndTheCleanOneIsNot) {
  std::string all;
  for (const std::string variant :
       {"gate3-clean", "gate3-pop-in", "gate3-jump", "gate3-bounce", "gate3-text-swap"}) {
    const auto report = gate_report(variant, {"--playground", "Gate3/Motion", "--size", "720x360",
                                              "--duration", "2", "--variant", variant});
    ASSERT_TRUE(report) << variant;
    if (variant == "gate3-clean") {
      EXPECT_EQ(*report, "");
    }
    all += "== " + variant + "\n" + *report;
  }
  sample_runs::expect_gate_golden(all, "gate3_findings.txt");
}

}  // namespace gate3_test
}  // namespace quon::tooling::sample
