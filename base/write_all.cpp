// Writing a whole buffer to a file descriptor through short writes and interruptions.
#include "base/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace base {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace base
