#include "tools/fuzz/common/scratch.h"

#include <stdlib.h>

#include <fstream>

#include "base/testing/temp_dir.h"

namespace fuzz {
namespace fs = std::filesystem;

namespace {
// The folder and the user folders pointed into it.
struct Scratch {
  base::testing::TempDir dir{"vorlane-fuzz-"};
  Scratch() {
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    fs::create_directories(dir / "config" / "vorlane");
    fs::create_directories(dir / "data");
  }
};
}  // namespace

const fs::path& scratch_dir() {
  static Scratch scratch;
  return scratch.dir.path();
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fuzz
