// The display number an X server started with "-displayfd FD" writes into the pipe: read to its
// line end, since the server may write it in pieces and fails when the pipe closes early.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace base::testing {

// ":N", or none when the server ended without writing a whole line. Closes `fd`.
inline std::optional<std::string> read_display_number(int fd) {
  std::string number;
  char c = 0;
  while (true) {
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') break;
    number += c;
  }
  ::close(fd);
  if (number.empty() || c != '\n') return std::nullopt;
  return ":" + number;
}

}  // namespace base::testing
