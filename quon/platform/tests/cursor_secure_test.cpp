// The secure-entry guard over the system's count of requests.
#include <gtest/gtest.h>

#include <memory>

#include "os/carbon/secure_input.h"
#include "os/carbon/sim.h"
#include "os/sim/sim.h"
#include "quon/platform/secure_input.h"

namespace quon::platform {
namespace {

class CursorAndSecureEntry : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }
};

TEST_F(CursorAndSecureEntry, EachGuardHoldsOneRequestUntilItIsOffOrGone) {
  using os::carbon::sim::secure_event_input_calls;
  using os::carbon::sim::secure_event_input_count;
  using Calls = os::carbon::sim::SecureInputCalls;
  std::optional<SecureInput> a(std::in_place);
  SecureInput b;
  a->set(true);
  a->set(true);  // already on: no second request
  b.set(true);
  EXPECT_EQ(secure_event_input_count(), 2u);
  EXPECT_EQ(secure_event_input_calls(), (Calls{2, 0}));
  b.set(false);
  b.set(false);  // already off: another guard's request stays
  EXPECT_EQ(secure_event_input_count(), 1u);
  EXPECT_TRUE(os::carbon::is_secure_event_input_enabled());
  a.reset();
  EXPECT_EQ(secure_event_input_count(), 0u);
  EXPECT_EQ(secure_event_input_calls(), (Calls{2, 2}));
  {
    SecureInput never_on;
    never_on.set(false);
  }
  EXPECT_EQ(secure_event_input_calls(), (Calls{2, 2})) << "a guard that is off makes no call";
  os::carbon::disable_secure_event_input();  // nothing to undo
  EXPECT_EQ(secure_event_input_count(), 0u);
}

TEST_F(CursorAndSecureEntry, ARefusedEnableLeavesTheGuardOffAndTheNextSetAsksAgain) {
  using os::carbon::sim::secure_event_input_calls;
  using os::carbon::sim::secure_event_input_count;
  std::optional<SecureInput> guard(std::in_place);
  os::carbon::sim::fail_secure_event_input(-25293);
  guard->set(true);
  EXPECT_FALSE(guard->on());
  EXPECT_EQ(secure_event_input_count(), 0u);
  guard->set(true);
  EXPECT_TRUE(guard->on());
  EXPECT_EQ(secure_event_input_count(), 1u);
  EXPECT_EQ(secure_event_input_calls().enables, 2u);
  guard.reset();
  EXPECT_EQ(secure_event_input_count(), 0u);
  EXPECT_EQ(secure_event_input_calls().disables, 1u) << "only the granted request is given back";
}

}  // namespace
}  // namespace quon::platform
