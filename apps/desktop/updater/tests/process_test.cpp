// The external programs the installer starts get only their three standard streams.
#include "apps/desktop/updater/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace vorlane::updater {
namespace {

TEST(SpawnQuiet, ChildInheritsNoDescriptorBeyondTheStandardStreams) {
  // Opened without close-on-exec, as a library elsewhere in the application might do: the
  // relaunch shell outlives the application and must not keep such a file (a lock, a socket)
  // open behind it.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  for (bool own_group : {false, true}) {
    const std::string script = "[ -e /proc/self/fd/" + std::to_string(fds[0]) + " ] && exit 1; " +
                               "[ -e /proc/self/fd/" + std::to_string(fds[1]) + " ] && exit 1; " +
                               "[ -e /proc/self/fd/2 ] || exit 2; exit 0";
    auto pid = spawn_quiet("/bin/sh", {"-c", script}, own_group);
    ASSERT_TRUE(pid) << pid.error();
    auto ended = wait_succeeded(*pid);
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_TRUE(*ended) << "the child saw an inherited descriptor (own group " << own_group << ")";
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace vorlane::updater
