// jq, an outside JSON reader, over a text: its compact output with sorted keys for a filter.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace quon::runtime::menus::testing {

inline std::string jq(const std::string& json, const std::string& filter) {
  // Each call its own file: test programs run side by side.
  static int calls = 0;
  const std::string path = ::testing::TempDir() + "/quon_menus_jq_" + std::to_string(::getpid()) +
                           "_" + std::to_string(++calls) + ".json";
  if (FILE* f = fopen(path.c_str(), "w")) {
    fputs(json.c_str(), f);
    fclose(f);
  }
  std::string out;
  FILE* p = popen(("jq -c -S '" + filter + "' " + path).c_str(), "r");
  if (!p) return out;
  std::array<char, 256> buf{};
  while (fgets(buf.data(), int(buf.size()), p))
    out += buf.data();
  pclose(p);
  std::remove(path.c_str());
  return out;
}

}  // namespace quon::runtime::menus::testing
