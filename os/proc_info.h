// A process's start time on the kernel's boot clock, read from /proc, and that clock now: their
// difference is how long the process has run, free of the wall clock's steps and of the
// boot time's whole-second rounding.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace os {

// The process's start on CLOCK_BOOTTIME, to the clock tick (1/sysconf(_SC_CLK_TCK) s, rounded
// down); nullopt when the process is unknown or the kernel cannot say.
std::optional<std::chrono::nanoseconds> proc_start_boottime(pid_t pid);

// CLOCK_BOOTTIME now: monotonic, counting suspended time, the clock of proc_start_boottime.
std::chrono::nanoseconds boottime_now();

}  // namespace os
