#include "os/keychain/keychain.h"

#include <gtest/gtest.h>

#include "os/keychain/sim.h"
#include "os/sim/sim.h"

namespace {

namespace kc = os::keychain;
namespace sim_keychain = os::keychain::sim;

class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }
};

TEST_F(KeychainTest, StoresReplacesAndRemovesItems) {
  EXPECT_EQ(kc::get("svc", "acct").value(), std::nullopt);
  ASSERT_TRUE(kc::set("svc", "acct", "one"));
  ASSERT_TRUE(kc::set("svc", "acct", "two"));
  EXPECT_EQ(kc::get("svc", "acct").value(), "two");
  EXPECT_EQ(kc::get("svc", "other").value(), std::nullopt);
  ASSERT_TRUE(kc::remove("svc", "acct"));
  EXPECT_EQ(kc::get("svc", "acct").value(), std::nullopt);
  EXPECT_TRUE(kc::remove("svc", "acct")) << "removing a missing item succeeds";
}

TEST_F(KeychainTest, UnreachableStoreFailsEveryOperation) {
  ASSERT_TRUE(kc::set("svc", "acct", "secret"));
  sim_keychain::set_unreachable(true);
  auto got = kc::get("svc", "acct");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, kc::ErrorKind::Unreachable);
  EXPECT_FALSE(kc::set("svc", "acct", "x"));
  EXPECT_FALSE(kc::remove("svc", "acct"));
  sim_keychain::set_unreachable(false);
  EXPECT_EQ(kc::get("svc", "acct").value(), "secret");
}

TEST_F(KeychainTest, InjectedFailureHitsOnlyTheNextCallOfThatOperation) {
  sim_keychain::fail_next(sim_keychain::Op::Set, "disk full");
  EXPECT_TRUE(kc::get("svc", "acct"));
  auto failed = kc::set("svc", "acct", "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, kc::ErrorKind::Failed);
  EXPECT_EQ(failed.error().message(), "disk full");
  EXPECT_TRUE(kc::set("svc", "acct", "x"));
}

TEST_F(KeychainTest, SimulatedResetEmptiesTheStore) {
  ASSERT_TRUE(kc::set("svc", "acct", "secret"));
  sim_keychain::set_unreachable(true);
  os::sim::reset();
  EXPECT_EQ(sim_keychain::item_count(), 0u);
  EXPECT_EQ(kc::get("svc", "acct").value(), std::nullopt);
}

}  // namespace
