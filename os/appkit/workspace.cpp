// Opening a URL with "open": started from the search path and waited for, its exit status the
// answer.
#include "os/appkit/workspace.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <string>

extern char** environ;

namespace os::appkit {

namespace {

// A scheme ahead of the first ":" (a letter, then letters, digits, "+", "-" or "."): so the
// argument never starts with "-" and "open" cannot take it for an option.
bool has_scheme(const std::string& s) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(uint8_t(s[0]))) return false;
  for (size_t i = 1; i < colon; ++i)
    if (!std::isalnum(uint8_t(s[i])) && s[i] != '+' && s[i] != '-' && s[i] != '.') return false;
  return true;
}

}  // namespace

Workspace* Workspace::shared() {
  static Workspace workspace;
  return &workspace;
}

bool Workspace::open_url(const os::foundation::Url& url) {
  if (!has_scheme(url.string)) return false;
  posix_spawn_file_actions_t files;
  if (posix_spawn_file_actions_init(&files) != 0) return false;
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  std::string name = "open", arg = url.string;
  char* argv[] = {name.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, name.c_str(), &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace os::appkit
