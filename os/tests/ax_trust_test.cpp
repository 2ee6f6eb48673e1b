// Accessibility trust in the simulated desktop: the check with and without the prompt.
#include "os/ax/trust.h"

#include <gtest/gtest.h>

#include "os/ax/sim.h"
#include "os/sim/sim.h"

namespace os::ax {
namespace {

namespace sim_trust = os::ax::sim;

class AxTrust : public testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }

  static bool check(bool prompt) {
    return is_process_trusted_with_options({{std::string(kTrustedCheckOptionPrompt), prompt}});
  }
};

TEST_F(AxTrust, UntrustedProcessPromptsOnlyWhenAsked) {
  EXPECT_FALSE(check(false));
  EXPECT_EQ(sim_trust::prompts_shown(), 0u);
  EXPECT_FALSE(check(true));
  EXPECT_EQ(sim_trust::prompts_shown(), 1u);
  EXPECT_FALSE(is_process_trusted_with_options({}));  // no option: no prompt
  EXPECT_EQ(sim_trust::prompts_shown(), 1u);
  EXPECT_EQ(sim_trust::checks(), 3u);
}

TEST_F(AxTrust, TrustedProcessNeverPrompts) {
  sim_trust::set_trusted(true);
  EXPECT_TRUE(check(false));
  EXPECT_TRUE(check(true));
  EXPECT_EQ(sim_trust::prompts_shown(), 0u);
}

TEST_F(AxTrust, GrantInTheDialogCountsFromTheNextCheck) {
  sim_trust::set_grant_on_prompt(true);
  EXPECT_FALSE(check(true));
  EXPECT_TRUE(check(false));
}

TEST_F(AxTrust, UnavailableDatabaseAnswersFalseWithoutDialog) {
  sim_trust::set_trusted(true);
  sim_trust::set_unavailable(true);
  EXPECT_FALSE(check(true));
  EXPECT_EQ(sim_trust::prompts_shown(), 0u);
}

TEST_F(AxTrust, ResetForgetsTrust) {
  sim_trust::set_trusted(true);
  os::sim::reset();
  EXPECT_FALSE(check(false));
  EXPECT_EQ(sim_trust::checks(), 1u);
}

}  // namespace
}  // namespace os::ax
