// Log lines: each line goes to standard error whole, in one write, after its area's prefix.
#pragma once

#include <fmt/core.h>

#include <functional>
#include <string>
#include <string_view>

namespace base {

// Writes prefix + message + "\n" in one call (a message that already ends in a newline gets none).
void log_line(std::string_view prefix, std::string_view message);

template <typename... Args>
void log(std::string_view prefix, fmt::format_string<Args...> format, Args&&... args) {
  log_line(prefix, fmt::format(format, std::forward<Args>(args)...));
}

// Tests can route log lines to a sink instead of standard error; an empty sink restores it.
using LogSink = std::function<void(std::string_view line)>;
void set_log_sink(LogSink sink);

}  // namespace base
