// The ready signal at a real start-up: a child process runs an application on the simulated
// desktop with QUON_READY_DIR set; while it runs, the folder holds its one-line file, which
// python's json reads, and after its normal exit the file is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/file.h"
#include "base/testing/temp_dir.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"

extern char** environ;

namespace quon::app {
namespace ready_test {
namespace {

namespace fs = std::filesystem;

struct Doc {};
Doc init_doc() {
  return {};
}
El doc_view(const Doc&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full();
}

class ReadyStartUp : public testing::DeskTest {};

// The child's side: runs only when the parent test starts this executable for it.
TEST_F(ReadyStartUp, ChildRunsUntilTheParentHasLooked) {
  const char* fds = std::getenv("QUON_READY_TEST_FDS");
  if (!fds) GTEST_SKIP() << "run by ReadyStartUp.FileWhileRunningGoneAfterExit";
  int up = -1, down = -1;
  ASSERT_EQ(std::sscanf(fds, "%d,%d", &up, &down), 2);
  App<Doc> app = testing::doc_app(init_doc, doc_view);
  at(300, [&] {
    char c = 'r';
    ASSERT_EQ(::write(up, &c, 1), 1);
    ASSERT_EQ(::read(down, &c, 1), 1);
  });
  at(350, [] { os::window::sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
}

std::string python_read(const fs::path& file) {
  const std::string cmd =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "print(list(d), d[\"pid\"], d[\"bundle_id\"], d[\"quon\"], d[\"ready_ms\"] >= 0)' '" +
      file.string() + "' 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe))
    out.append(buf, n);
  return ::pclose(pipe) == 0 ? out : "error: " + out;
}

TEST(ReadyStartUpParent, FileWhileRunningGoneAfterExit) {
  base::testing::TempDir temp;
  int up[2], down[2];
  ASSERT_EQ(::pipe(up), 0);
  ASSERT_EQ(::pipe(down), 0);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    env_text.emplace_back(*e);
  env_text.push_back("QUON_READY_DIR=" + temp.path().string());
  env_text.push_back("QUON_READY_TEST_FDS=" + std::to_string(up[1]) + "," +
                     std::to_string(down[0]));
  std::vector<char*> envp;
  for (auto& e : env_text)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string name = "quon_app_tests",
              filter = "--gtest_filter=ReadyStartUp.ChildRunsUntilTheParentHasLooked";
  char* argv[] = {name.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &quiet, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(spawned, 0);
  ::close(up[1]);
  ::close(down[0]);
  char c = 0;
  ASSERT_EQ(::read(up[0], &c, 1), 1) << "the child ended before its first frame";
  const fs::path file = temp.path() / ("quon_app_tests." + std::to_string(pid));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(python_read(file), "['pid', 'bundle_id', 'ready_ms', 'quon'] " + std::to_string(pid) +
                                   " quon_app_tests 0.0.1 True\n");
  ASSERT_EQ(::write(down[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(file)) << "the file outlived the process";
  EXPECT_TRUE(fs::is_empty(temp.path()));
  ::close(up[0]);
  ::close(down[1]);
}

}  // namespace
}  // namespace ready_test
}  // namespace quon::app
