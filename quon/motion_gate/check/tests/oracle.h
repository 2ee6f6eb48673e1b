// The painted values' oracle (paint_oracle.py: numpy's OKLab from the published matrices and
// the image hash in Python's integers), run as a child process.
#pragma once

#include <fmt/format.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quon::motion_gate::check::testing {

inline bool have_numpy() {
  return std::filesystem::exists("/usr/bin/python3") &&
         std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0;
}

// The oracle's output lines as numbers; a leading word ("lab", "vec") is dropped.
inline std::vector<std::vector<double>> oracle(const std::string& args) {
  const std::string cmd =
      fmt::format("/usr/bin/python3 {}/quon/motion_gate/check/tests/paint_oracle.py {}",
                  VORLANE_SOURCE_DIR, args);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> py(popen(cmd.c_str(), "r"), pclose);
  std::vector<std::vector<double>> lines;
  char buf[1024];
  while (py && std::fgets(buf, sizeof buf, py.get())) {
    std::istringstream in(buf);
    if (!std::isdigit(static_cast<unsigned char>(buf[0])) && buf[0] != '-') {
      std::string word;
      in >> word;
    }
    std::vector<double> v;
    for (double x; in >> x;)
      v.push_back(x);
    lines.push_back(std::move(v));
  }
  return lines;
}

}  // namespace quon::motion_gate::check::testing
