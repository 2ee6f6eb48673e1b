#include "tools/fuzz/common/scratch.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/file.h"

namespace fuzz {
namespace fs = std::filesystem;

namespace {
struct Scratch {
  fs::path path;
  Scratch() {
    auto dir = base::make_unique_dir(fs::temp_directory_path(), "vorlane-fuzz-");
    if (!dir) {
      std::fprintf(stderr, "fuzz: cannot make a scratch folder\n");
      std::abort();
    }
    path = *dir;
    ::setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (path / "data").c_str(), 1);
    fs::create_directories(path / "config" / "vorlane");
    fs::create_directories(path / "data");
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};
}  // namespace

const fs::path& scratch_dir() {
  static Scratch scratch;
  return scratch.path;
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fuzz
