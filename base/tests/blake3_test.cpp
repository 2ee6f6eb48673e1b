// BLAKE3 checked against b3sum over lengths around its block and chunk edges.
#include "base/blake3.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace base {
namespace {

TEST(Blake3, AgreesWithB3sum) {
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum is missing";
  auto path = std::filesystem::temp_directory_path() / "quon_blake3_input";
  // Lengths around the block (64) and chunk (1024) edges and trees of several levels.
  for (size_t length : {0, 1, 63, 64, 65, 1023, 1024, 1025, 2048, 2049, 3072, 8193, 31745}) {
    std::string input(length, '\0');
    for (size_t i = 0; i < length; ++i)
      input[i] = static_cast<char>(i % 251);
    std::ofstream(path, std::ios::binary) << input;
    std::string command = "b3sum --no-names " + path.string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char line[80] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, pipe));
    pclose(pipe);
    EXPECT_EQ(hex(blake3(input)), std::string(line, 64)) << "length " << length;
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace base
