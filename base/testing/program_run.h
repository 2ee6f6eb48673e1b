// Tests: a program run through the shell with its arguments quoted, its standard output and
// error kept in files of a folder and read back with its exit status.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace base::testing {

struct Ran {
  int status = -1;  // the exit status; -1 when the program did not exit
  std::string out, err;
};

inline std::string read_whole_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One word for /bin/sh whatever it holds.
inline std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (const char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `program` with `args`, its output going to `dir`/out and `dir`/err.
inline Ran run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& dir) {
  std::string cmd = shell_quoted(program);
  for (const auto& a : args)
    cmd += " " + shell_quoted(a);
  cmd += " >" + shell_quoted((dir / "out").string()) + " 2>" + shell_quoted((dir / "err").string());
  const int raw = std::system(cmd.c_str());
  Ran r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_whole_file(dir / "out");
  r.err = read_whole_file(dir / "err");
  return r;
}

}  // namespace base::testing
