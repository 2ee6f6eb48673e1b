// Test helpers: running the oracle programs (ImageMagick, exiftool, png2icns, python3) and
// reading files.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quon::media::testing {

inline bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The command's standard output; empty when it fails.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  if (pclose(p) != 0) out.clear();
  return out;
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ImageMagick's 8-bit RGBA decode of a file, straight alpha.
inline std::vector<uint8_t> magick_rgba(const std::filesystem::path& path,
                                        bool auto_orient = false) {
  const std::string out =
      run("convert '" + path.string() + "'" + (auto_orient ? " -auto-orient" : "") +
          " -depth 8 rgba:- 2>/dev/null");
  return {out.begin(), out.end()};
}

}  // namespace quon::media::testing
