#include "os/dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/testing/scoped_env.h"

namespace {

using base::testing::ScopedEnv;

TEST(Dirs, XdgFoldersWinWhenAbsolute) {
  ScopedEnv home("HOME", "/home/u");
  ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
  ScopedEnv data("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(os::user_config_dir(), std::filesystem::path("/cfg"));
  EXPECT_EQ(os::user_data_dir(), std::filesystem::path("/home/u/.local/share"));
}

TEST(Dirs, FallBackToTheHomeFolder) {
  ScopedEnv home("HOME", "/home/u");
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", "");
  EXPECT_EQ(os::user_config_dir(), std::filesystem::path("/home/u/.config"));
  EXPECT_EQ(os::user_data_dir(), std::filesystem::path("/home/u/.local/share"));
}

}  // namespace
