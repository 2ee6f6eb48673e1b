// Shared by the clipboard tests: the simulated desktop reset around each test, files made by
// ImageMagick, and commands run for their output.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "os/sim/sim.h"

namespace quon::clipboard::testing {

struct Run {
  int status = -1;
  std::string out;
};

inline Run run(const std::string& command) {
  Run r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
    r.out.append(buf.data(), n);
  r.status = pclose(pipe);
  return r;
}

inline std::vector<uint8_t> bytes_of(const std::string& s) {
  return {s.begin(), s.end()};
}

// An image ImageMagick writes to standard output, e.g. "-size 5x3 gradient:red-blue tiff:-".
inline std::vector<uint8_t> magick(const std::string& args) {
  return bytes_of(run("convert " + args + " 2>/dev/null").out);
}

class SimDesktop : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }
};

}  // namespace quon::clipboard::testing
