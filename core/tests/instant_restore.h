// A paste restore clock for tests that paste but do not look at the restore: the restore's
// sleep moves the clock forward instead of waiting.
#pragma once

#include <memory>

#include "base/testing/manual_clock.h"

namespace vorlane::testing {

inline std::shared_ptr<base::Clock> instant_restore_clock() {
  auto clock = std::make_shared<base::testing::ManualClock>();
  clock->advance_on_sleep();
  return clock;
}

}  // namespace vorlane::testing
