#include "os/dirs.h"
#include "os/sim/sim.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  ~Env() {
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }
 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Dirs, XdgFoldersWinWhenAbsolute) {
  Env home("HOME", "/home/u");
  Env config("XDG_CONFIG_HOME", "/cfg");
  Env data("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(os::user_config_dir(), std::filesystem::path("/cfg"));
  EXPECT_EQ(os::user_data_dir(), std::filesystem::path("/home/u/.local/share"));
}

TEST(Dirs, FallBackToTheHomeFolder) {
  Env home("HOME", "/home/u");
  Env config("XDG_CONFIG_HOME", nullptr);
  Env data("XDG_DATA_HOME", "");
  EXPECT_EQ(os::user_config_dir(), std::filesystem::path("/home/u/.config"));
  EXPECT_EQ(os::user_data_dir(), std::filesystem::path("/home/u/.local/share"));
}

int resets = 0;
const os::sim::OnReset count_resets([] { ++resets; });

TEST(Sim, ResetRunsEveryRegisteredPart) {
  int before = resets;
  os::sim::reset();
  os::sim::reset();
  EXPECT_EQ(resets, before + 2);
}

}  // namespace
