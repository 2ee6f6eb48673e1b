// The relaunch script run by the real shell, with a stand-in for "open".
#include "apps/desktop/updater/relaunch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "apps/desktop/updater/process.h"
#include "apps/desktop/updater/tests/support.h"

namespace vorlane::updater {
namespace {

namespace fs = std::filesystem;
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

TEST(Relaunch, OpensTheBundleOnlyAfterTheWatchedProcessEnded) {
  TempDir dir;
  fs::path record = dir / "record";
  fs::path open = dir / "bin with space" / "open";  // the path needs quoting in the script
  write_file(open, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + quote(record) + "\n");
  fs::permissions(open, fs::perms::owner_all);
  fs::path bundle = dir / "Apps" / "Vorlane.app";

  auto app = spawn_quiet("/bin/sleep", {"30"}, false);
  ASSERT_TRUE(app) << app.error();
  auto relaunch = start_relaunch("/bin/sh", open, *app, bundle);
  ASSERT_TRUE(relaunch) << relaunch.error();

  std::this_thread::sleep_for(std::chrono::milliseconds(600));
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
