// Starting the external programs the installer needs (the code-signing tool, the shell that
// relaunches the application), with their standard streams discarded.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vorlane::updater {

// Starts `program` with `args` (argv[0] is the program's path), standard input, output and
// error on /dev/null, no other descriptor and the broken-pipe signal at its default. With
// `own_group` the child leads a process group of its own. Gives its process id, or the system's
// reason.
std::expected<pid_t, std::string> spawn_quiet(const std::filesystem::path& program,
                                              const std::vector<std::string>& args, bool own_group);

// Waits for the child; true when it exited with status 0 (false for any other exit or a signal).
std::expected<bool, std::string> wait_succeeded(pid_t pid);

}  // namespace vorlane::updater
