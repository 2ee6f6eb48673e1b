// Starts the system's "open" command, found on the executable search path, with one argument.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorlane::live {

// The process gets /dev/null as its standard streams and is not waited for (a detached thread
// reaps it). Fails with the system's reason when it cannot be started.
std::expected<void, std::string> start_open_command(std::string_view argument);

}  // namespace vorlane::live
