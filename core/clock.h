// The clock of the settings, history and statistics code: one process-wide base::Clock,
// replaceable by tests.
#pragma once

#include <cstdint>
#include <memory>

#include "base/clock.h"

namespace vorlane::clock {

using WallTime = base::Clock::WallTime;
using Instant = base::Clock::Instant;

WallTime wall_now();
Instant monotonic_now();

// Whole seconds and milliseconds since the Unix epoch; 0 when the clock reads earlier.
uint64_t unix_seconds(WallTime t);
uint64_t unix_millis(WallTime t);

// Replaces the clock; none restores the system's.
void set_clock(std::shared_ptr<base::Clock> clock);

}  // namespace vorlane::clock
