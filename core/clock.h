// The clocks of the settings, history and statistics code, replaceable by tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vorlane::clock {

using WallTime = std::chrono::system_clock::time_point;
using Instant = std::chrono::steady_clock::time_point;

WallTime wall_now();
Instant monotonic_now();

// Whole seconds and milliseconds since the Unix epoch; 0 when the clock reads earlier.
uint64_t unix_seconds(WallTime t);
uint64_t unix_millis(WallTime t);

// Tests replace a clock; an empty function restores the system's.
void set_wall_clock(std::function<WallTime()> clock);
void set_monotonic_clock(std::function<Instant()> clock);

}  // namespace vorlane::clock
