#include "base/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "base/thread.h"

extern char** environ;

namespace base {

std::expected<void, std::string> start_detached(std::string_view program,
                                                std::string_view argument) {
  // The program would get the text only up to the NUL: refuse rather than start it with less.
  if (program.find('\0') != std::string_view::npos ||
      argument.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("the program or its argument holds a NUL byte"));
  }
  posix_spawn_file_actions_t files;
  if (const int rc = posix_spawn_file_actions_init(&files); rc != 0)
    return std::unexpected(errno_text(rc));
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  std::string name(program);
  std::string arg(argument);
  char* argv[] = {name.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, name.c_str(), &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) return std::unexpected(errno_text(rc));
  (void)spawn_detached([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  return {};
}

}  // namespace base
