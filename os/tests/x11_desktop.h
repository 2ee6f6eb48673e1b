// A private Xvfb for the os layer's tests on a real X server: the server picks a free display,
// DISPLAY names it for the test, and the live desktop (key state, posted keys, the CLIPBOARD
// selection) is attached to it.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/testing/command_output.h"
#include "base/testing/display_number.h"
#include "base/testing/scoped_env.h"
#include "os/appkit/pasteboard_x11.h"
#include "os/cg/x11.h"

namespace os::testing {

class X11Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xclip"})
      if (base::testing::command_output(std::string("command -v ") + tool).empty())
        GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    // The server writes its display number into the pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    xvfb_ = ::fork();
    if (xvfb_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      // Without auto-repeat: a key whose release a busy machine delays is not typed twice.
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
               "tcp", "-r", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    const std::optional<std::string> display = base::testing::read_display_number(fds[0]);
    if (!display) GTEST_SKIP() << "Xvfb did not start";
    display_ = *display;
    env_.emplace("DISPLAY", display_.c_str());
    ASSERT_TRUE(os::cg::x11::attach(display_));
    ASSERT_TRUE(os::appkit::pasteboard::x11::attach(display_));
  }
  void TearDown() override {
    os::appkit::pasteboard::x11::detach();
    os::cg::x11::detach();
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      ::waitpid(xvfb_, nullptr, 0);
    }
  }
  static int run(const std::string& command) { return std::system(command.c_str()); }

  pid_t xvfb_ = -1;
  std::string display_;
  std::optional<base::testing::ScopedEnv> env_;
};

}  // namespace os::testing
