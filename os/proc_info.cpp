// A process's start time from /proc/<pid>/stat (field 22, clock ticks after boot) and the
// boot time ("btime" in /proc/stat).
#include "os/proc_info.h"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace os {

namespace {

std::optional<uint64_t> boot_time() {
  std::ifstream in("/proc/stat");
  std::string word;
  while (in >> word)
    if (word == "btime") {
      uint64_t seconds = 0;
      if (in >> seconds) return seconds;
      return std::nullopt;
    }
  return std::nullopt;
}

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

int proc_pidinfo_bsd(pid_t pid, ProcBsdInfo* info) {
  const auto boot = boot_time();
  const auto ticks = start_ticks(pid);
  const long per_second = ::sysconf(_SC_CLK_TCK);
  if (!boot || !ticks || per_second <= 0 || !info) return 0;
  const uint64_t hz = uint64_t(per_second);
  info->start_seconds = *boot + *ticks / hz;
  info->start_microseconds = (*ticks % hz) * 1'000'000 / hz;
  return kProcBsdInfoSize;
}

}  // namespace os
