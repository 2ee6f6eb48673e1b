// A backdrop PNG for the virtual-desktop runs of the sample's tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/testing/program_run.h"

namespace quon::tooling::sample::backdrop {

namespace fs = std::filesystem;
using base::testing::shell_quoted;

// A backdrop of 200 × 130 pixels, written with Python's zlib: a PNG writer nobody here wrote.
inline fs::path backdrop_png(const fs::path& dir) {
  const fs::path png = dir / "backdrop.png";
  const std::string py =
      "import struct, sys, zlib\n"
      "w, h = 200, 130\n"
      "raw = b''.join(b'\\0' + bytes([30, 90, 160, 255]) * w for _ in range(h))\n"
      "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', "
      "zlib.crc32(t + d))\n"
      "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', "
      "w, "
      "h, 8, 6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))\n";
  std::ofstream(dir / "png.py") << py;
  const std::string cmd =
      "python3 " + shell_quoted((dir / "png.py").string()) + " > " + shell_quoted(png.string());
  if (std::system(cmd.c_str()) != 0) return {};
  return png;
}

}  // namespace quon::tooling::sample::backdrop
