// What a test's temporary output file holds so far.
#pragma once

#include <cstdio>
#include <string>

namespace quon::window::desktop::testing {

inline std::string read_all(std::FILE* f) {
  std::rewind(f);
  std::string s;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    s.append(buf, n);
  return s;
}

}  // namespace quon::window::desktop::testing
