// Reads the numpy-generated golden files (tools/motion_goldens.py) of the motion engine's tests.
#pragma once

#include <bit>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quon::motion::testing {

// Every non-comment line of a golden file, split at whitespace.
inline std::vector<std::vector<std::string>> golden_rows(const std::string& name) {
  std::ifstream in(std::string(VORLANE_SOURCE_DIR) + "/quon/motion/tests/goldens/" + name);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string w; words >> w;)
      row.push_back(w);
    rows.push_back(std::move(row));
  }
  return rows;
}

inline float hex_float(const std::string& s) {
  return std::bit_cast<float>(static_cast<uint32_t>(std::stoul(s, nullptr, 16)));
}

inline uint32_t float_bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

}  // namespace quon::motion::testing
