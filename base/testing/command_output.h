// Tests: the standard output of a shell command that runs an oracle program (sox, ffprobe).
#pragma once

#include <cstdio>
#include <string>

namespace base::testing {

// Everything the command wrote to standard output, whatever its exit status.
inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace base::testing
