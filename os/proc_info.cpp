// A process's start time from /proc/<pid>/stat (field 22, clock ticks after boot) and the boot
// clock it is measured on.
#include "os/proc_info.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace os {

namespace {

std::optional<uint64_t> start_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name is in parentheses and may hold spaces: fields count from its end.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  // Field 3 (state) is the first after the name; the start time is field 22.
  for (int n = 3; n < 22; ++n)
    if (!(rest >> field)) return std::nullopt;
  uint64_t ticks = 0;
  if (!(rest >> ticks)) return std::nullopt;
  return ticks;
}

}  // namespace

std::optional<std::chrono::nanoseconds> proc_start_boottime(pid_t pid) {
  const auto ticks = start_ticks(pid);
  const long per_second = ::sysconf(_SC_CLK_TCK);
  if (!ticks || per_second <= 0) return std::nullopt;
  // The kernel stamps a task's start with ktime_get_boottime_ns() at fork (task->start_boottime,
  // shifted by the time namespace's boot offset as clock_gettime is) and shows it truncated
  // to clock ticks: the same clock as CLOCK_BOOTTIME, not the wall clock.
  const uint64_t hz = uint64_t(per_second);
  return std::chrono::seconds(*ticks / hz) +
         std::chrono::nanoseconds((*ticks % hz) * 1'000'000'000 / hz);
}

std::chrono::nanoseconds boottime_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace os
