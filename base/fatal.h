// The one way a specified fatal stop ends the process.
#pragma once

#include <string_view>

namespace base {

// Writes the message and a newline to standard error, then aborts.
[[noreturn]] void fatal(std::string_view message);

}  // namespace base
