// The relaunch: a detached shell that waits for this process to end and then opens the
// newly installed bundle as a new instance.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

namespace vorlane::updater {

// The shell script; $1 is the process to wait for, $2 the bundle. With "/usr/bin/open" it is
// while kill -0 "$1" 2>/dev/null; do sleep 0.2; done; exec /usr/bin/open -n "$2"
std::string relaunch_script(const std::filesystem::path& open_program);

// Starts `shell -c <script> sh <pid> <bundle>` in its own process group, not waited for.
std::expected<pid_t, std::string> start_relaunch(const std::filesystem::path& shell,
                                                 const std::filesystem::path& open_program,
                                                 pid_t wait_for,
                                                 const std::filesystem::path& bundle);

}  // namespace vorlane::updater
