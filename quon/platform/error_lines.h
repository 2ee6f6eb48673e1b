// A multi-line error report made fit for one line: its lines trimmed, without empty lines and
// the "Caused by:" headers of a chained error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quon::platform {

// The lines at line feeds (a carriage return before one belongs to the break), each trimmed,
// the empty ones and those that are exactly "Caused by:" left out.
std::vector<std::string> error_lines(std::string_view text);
// Those lines joined with ": ".
std::string one_line_error(std::string_view text);

}  // namespace quon::platform
