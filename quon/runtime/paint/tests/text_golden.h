// Printed paint lists compared with committed text goldens; VORLANE_UPDATE_GOLDENS=1 rewrites
// them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace quon::runtime::paint {

inline void expect_golden(const std::string& name, const std::string& printed) {
  const std::string path =
      std::string(VORLANE_SOURCE_DIR) + "/quon/runtime/paint/tests/goldens/" + name + ".txt";
  if (const char* u = std::getenv("VORLANE_UPDATE_GOLDENS"); u && std::string(u) == "1") {
    std::ofstream(path) << printed;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << "missing golden " << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(printed, want.str()) << name;
}

}  // namespace quon::runtime::paint
