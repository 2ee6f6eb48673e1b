// Starting a program and leaving it to run.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace base {

// Starts `program`, found on the executable search path, with one argument and /dev/null as its
// standard streams. It is not waited for: a detached thread reaps it so it leaves no zombie
// (when no thread can start, the child stays unreaped). Fails with the system's reason when the
// program cannot be started, and without starting anything when the program or the argument
// holds a NUL byte.
std::expected<void, std::string> start_detached(std::string_view program,
                                                std::string_view argument);

}  // namespace base
