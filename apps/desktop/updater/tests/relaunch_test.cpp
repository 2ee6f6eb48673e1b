// The relaunch script run by the real shell, with a stand-in for "open".
#include "apps/desktop/updater/relaunch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "apps/desktop/updater/process.h"
#include "apps/desktop/updater/tests/support.h"
#include "base/testing/scoped_env.h"
#include "base/unique_fd.h"

namespace vorlane::updater {
namespace {

namespace fs = std::filesystem;
using base::testing::ScopedEnv;
using testing::quote;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(Relaunch, ScriptWaitsForTheProcessThenOpensTheBundleAsANewInstance) {
  std::string script = relaunch_script("/usr/bin/open");
  EXPECT_EQ(script,
            "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec /usr/bin/open -n \"$2\"");
  EXPECT_EQ(script.size(), 78u);
}

// Waits at most 10 s for one byte on the pipe; false when none came.
bool read_tick(int fd) {
  pollfd ready{fd, POLLIN, 0};
  char byte;
  return ::poll(&ready, 1, 10'000) == 1 && ::read(fd, &byte, 1) == 1;
}

TEST(Relaunch, OpensTheBundleOnlyAfterTheWatchedProcessEnded) {
  TempDir dir;
  fs::path record = dir / "record";
  fs::path ticks = dir / "ticks";
  ASSERT_EQ(::mkfifo(ticks.c_str(), 0600), 0);
  // Read and write ends in one: the script's writes never wait for a reader.
  base::UniqueFd tick_pipe(::open(ticks.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(tick_pipe);

  auto app = spawn_quiet("/bin/sleep", {"30"}, false);
  ASSERT_TRUE(app) << app.error();
  // The script's "sleep" reports each wait of the loop; "open" records whether the watched
  // process still existed when it ran.
  fs::path bin = dir / "bin with space";  // the path needs quoting in the script
  fs::path open = bin / "open";
  write_file(open, "#!/bin/sh\nif kill -0 " + std::to_string(*app) +
                       " 2>/dev/null; then echo 'opened while the application ran' > " +
                       quote(record) + "; else printf '%s\\n' \"$@\" > " + quote(record) +
                       "; fi\n");
  write_file(bin / "sleep", "#!/bin/sh\nprintf . > " + quote(ticks) + "\nexec /bin/sleep \"$@\"\n");
  fs::permissions(open, fs::perms::owner_all);
  fs::permissions(bin / "sleep", fs::perms::owner_all);
  ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
  fs::path bundle = dir / "Apps" / "Vorlane.app";

  auto relaunch = start_relaunch("/bin/sh", open, *app, bundle);
  ASSERT_TRUE(relaunch) << relaunch.error();
  // Two waits: after the first one the script looked again and still found the process.
  EXPECT_TRUE(read_tick(tick_pipe.get())) << "the script did not wait";
  EXPECT_TRUE(read_tick(tick_pipe.get())) << "the script stopped waiting while the process ran";
  EXPECT_FALSE(fs::exists(record)) << "opened while the application still ran";

  ::kill(*app, SIGTERM);
  EXPECT_TRUE(wait_succeeded(*app).has_value());  // reaped, so kill -0 now fails
  auto ended = wait_succeeded(*relaunch);         // the shell ends once open has run
  ASSERT_TRUE(ended);
  EXPECT_TRUE(*ended);
  EXPECT_EQ(read_file(record), "-n\n" + bundle.string() + "\n");
}

TEST(Relaunch, RunsInAProcessGroupOfItsOwn) {
  auto pid = start_relaunch("/bin/sh", "/bin/true", 0x7ffffff0, "/nowhere.app");
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_EQ(::getpgid(*pid), *pid);
  EXPECT_NE(::getpgid(*pid), ::getpgrp());
  auto ended = wait_succeeded(*pid);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(*ended);
}

}  // namespace
}  // namespace vorlane::updater
