// A process's start on the boot clock against references taken outside it: the parent's boot
// clock read around fork (and exec), and a spawned python's own reading of CLOCK_BOOTTIME.
#include "os/proc_info.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>

extern char** environ;

namespace {

using std::chrono::nanoseconds;

// The kernel shows the start truncated to a clock tick (10 ms at 100 Hz), so the start read
// back may lie up to one tick before the instant the parent saw before forking.
nanoseconds tick() {
  return nanoseconds(1'000'000'000 / ::sysconf(_SC_CLK_TCK));
}

// A child held until told to exit, started by fork alone or by fork and exec of python, which
// first writes its own CLOCK_BOOTTIME in nanoseconds.
class Child {
 public:
  explicit Child(bool exec_python) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) std::abort();
    if (exec_python) {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, down[0], 0);
      posix_spawn_file_actions_adddup2(&actions, up[1], 1);
      const char* argv[] = {"python3", "-c",
                            "import sys,time; print(time.clock_gettime_ns(time.CLOCK_BOOTTIME), "
                            "flush=True); sys.stdin.read(1)",
                            nullptr};
      if (posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        pid_ = -1;
      posix_spawn_file_actions_destroy(&actions);
    } else {
      pid_ = ::fork();
      if (pid_ == 0) {
        char c = 0;
        const ssize_t n = ::read(down[0], &c, 1);
        ::_exit(n == 1 ? 0 : 3);
      }
    }
    ::close(up[1]);
    ::close(down[0]);
    from_ = up[0];
    to_ = down[1];
  }
  ~Child() {
    char c = 'x';
    if (pid_ > 0 && ::write(to_, &c, 1) == 1) ::waitpid(pid_, nullptr, 0);
    ::close(from_);
    ::close(to_);
  }
  pid_t pid() const { return pid_; }
  // The line the child wrote, if any.
  std::string line() {
    std::string out;
    char c = 0;
    while (::read(from_, &c, 1) == 1 && c != '\n')
      out += c;
    return out;
  }

 private:
  pid_t pid_ = -1;
  int from_ = -1, to_ = -1;
};

TEST(ProcInfo, ChildStartsBetweenTheParentsBootClockReadingsAroundItsStart) {
  for (const bool exec_python : {false, true}) {
    SCOPED_TRACE(exec_python ? "fork and exec" : "fork");
    const nanoseconds before = os::boottime_now();
    Child child(exec_python);
    const nanoseconds after = os::boottime_now();
    ASSERT_GT(child.pid(), 0);
    const auto start = os::proc_start_boottime(child.pid());
    ASSERT_TRUE(start);
    EXPECT_GE(*start, before - tick());
    EXPECT_LE(*start, after);
    if (exec_python) {
      // The child's own boot clock, read after it started, in the same clock's terms.
      const std::string line = child.line();
      ASSERT_FALSE(line.empty());
      const nanoseconds child_now(std::stoll(line));
      EXPECT_GE(child_now, *start);
      EXPECT_LE(child_now, os::boottime_now());
    }
  }
}

TEST(ProcInfo, ThisProcessStartedBeforeNowAndAnUnknownOneHasNoStart) {
  const auto start = os::proc_start_boottime(::getpid());
  ASSERT_TRUE(start);
  const nanoseconds now = os::boottime_now();
  EXPECT_LE(*start, now);
  EXPECT_LE(now, os::boottime_now()) << "the boot clock never goes back";
  EXPECT_FALSE(os::proc_start_boottime(INT_MAX)) << "beyond any pid the kernel gives";
}

}  // namespace
