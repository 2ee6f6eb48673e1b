// The kernel's BSD information about a process, as proc_pidinfo(PROC_PIDTBSDINFO) gives it:
// here only its start time, read from /proc (the process's start in clock ticks after boot,
// and the boot time).
#pragma once

#include <sys/types.h>
#include <cstdint>

namespace os {

inline constexpr int kProcPidTBsdInfo = 3;

struct ProcBsdInfo {
  uint64_t start_seconds = 0;       // since the epoch
  uint64_t start_microseconds = 0;  // within that second
};

// The size of the kernel's full answer.
inline constexpr int kProcBsdInfoSize = 136;

// The bytes of information given: kProcBsdInfoSize, or 0 when the process is unknown or the
// kernel cannot say.
int proc_pidinfo_bsd(pid_t pid, ProcBsdInfo* info);

}  // namespace os
