// Tests: what a shell command prints on standard output (an oracle such as python3 or jq), its
// last line feed taken off; and the lines of a text file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace base::testing {

inline std::string command_output(const std::string& command) {
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return "the command did not start: " + command;
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p))
    out += buf;
  ::pclose(p);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

inline std::vector<std::string> file_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

}  // namespace base::testing
