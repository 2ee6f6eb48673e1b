// Paste restore hooks for tests that paste but do not look at the restore: the restore's
// sleep moves a clock of its own forward instead of waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "core/paste.h"

namespace vorlane::testing {

inline paste::RestoreHooks instant_restore_hooks() {
  auto offset = std::make_shared<std::atomic<int64_t>>(0);  // milliseconds slept so far
  return {.now =
              [offset] {
                return std::chrono::steady_clock::time_point() + std::chrono::hours(1) +
                       std::chrono::milliseconds(offset->load());
              },
          .sleep_for = [offset](std::chrono::milliseconds d) { *offset += d.count(); },
          .spawn = {}};
}

}  // namespace vorlane::testing
